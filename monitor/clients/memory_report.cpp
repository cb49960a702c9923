// The `.mem` report: what the client tables hold and what that costs.
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/output.hpp"

namespace {

/// Nodes of one table, counted by walking every chain.
int count_nodes(const user_table& t) {
    int n = 0;
    // An empty bucket has a null head and adds nothing. The walk visits every node, so the cost
    // grows with the size of the table.
    for (const UserLink* head : t.buckets)
        for (const UserLink* node = head; node; node = node->next) ++n;
    return n;
}

}  // namespace

void report_memory(connection& conn) {
    // Being unsigned long, this keeps the byte products below out of int arithmetic.
    constexpr unsigned long node_size = sizeof(UserLink);
    const int hosts = count_nodes(table(HOST_TABLE));
    const int users = count_nodes(table(USER_TABLE));
    const int domains = count_nodes(table(DOMAIN_TABLE));
    const int ips = count_nodes(table(IP_TABLE));
    const unsigned long host_bytes = node_size * static_cast<unsigned long>(hosts);
    const unsigned long user_bytes = node_size * static_cast<unsigned long>(users);
    const unsigned long domain_bytes = node_size * static_cast<unsigned long>(domains);
    const unsigned long ip_bytes = node_size * static_cast<unsigned long>(ips);
    // Every record sits in host_table once.
    const unsigned long record_bytes = sizeof(UserEntry) * static_cast<unsigned long>(hosts);
    // The two numbers are bytes, then nodes, not a used/total ratio.
    send_to(conn, "Total host_table memory {}/{} entries", host_bytes, hosts);
    send_to(conn, "Total usertable memory {}/{} entries", user_bytes, users);
    send_to(conn, "Total domaintable memory {}/{} entries", domain_bytes, domains);
    send_to(conn, "Total iptable memory {}/{} entries", ip_bytes, ips);
    send_to(conn, "Total user entry memory {}/{} entries", record_bytes, hosts);
    // Sums list nodes and records only; the bucket arrays are not counted. A client linked once in
    // each of the four tables adds four times node_size plus one sizeof(UserEntry).
    send_to(conn, "Total memory in use {}", host_bytes + user_bytes + domain_bytes + ip_bytes + record_bytes);
}
