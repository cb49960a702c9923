// Start-up of the detection subsystem: the detectors' tables, the action
// table, the hooks through which the client tables and the server replies
// reach the detectors, and the server-notice analysis that feeds them.
#pragma once

/// Empties the detectors' tables, builds the action table and puts the
/// server-notice handler on the NOTICE chain.
void init_detection();
