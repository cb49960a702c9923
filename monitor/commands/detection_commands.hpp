// The chat commands of the detectors: the action table, clone reports,
// nick flooders and connect failures.
#pragma once

void init_detection_commands();
