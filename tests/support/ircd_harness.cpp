/*
 * Runs a private ircd-hybrid for a test, with its configuration and logs in a fresh temporary
 * directory. IrcdServer::start writes the files, forks a launcher process that in turn forks the
 * server, and polls until the server is ready; stop signals both processes and waits. As root, the
 * launcher also gives the server its own resolv.conf through a mount namespace and answers its DNS
 * queries from options.hosts, so the test decides which names addresses have. Launcher and server
 * ask for SIGTERM on the death of their parent, so an abandoned test does not leave them running.
 */
#include "tests/support/ircd_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// A full path, because execv does not search PATH.
constexpr const char* IRCD = "/usr/sbin/ircd-hybrid";

// A file that cannot be opened reads as an empty string. Callers count on this: ircd_pid then
// finds no match, and log_text works before the logs exist.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

/// The loopback address of the private resolver, unique per port.
std::string resolver_address(int port) {
    // The two bytes of the port become the last two octets: port 6667 is 26 * 256 + 11, which
    // gives 127.53.26.11. Servers on different ports can therefore run their resolvers side by
    // side on port 53.
    return fmt::format("127.53.{}.{}", (port >> 8) & 255, port & 255);
}

/// The blocks of a server that also serves IPv6: a listener on ::1, the
/// monitor's and the operator's blocks for ::1, and a block for clients
/// that a web gateway presents from the documentation prefix.
std::string ipv6_config(int port) {
    // Doubled braces are fmt's escape for literal ones, here and in the other templates; a single
    // brace added to the configuration text would be taken for an argument.
    return fmt::format(R"(listen {{ host = "::1"; port = {port}; }};
auth {{ user = "*@::1"; password = "monitorpass"; encrypted = no; class = "monitor";
        flags = exceed_limit, kline_exempt, xline_exempt, resv_exempt, can_flood; }};
auth {{ user = "*@2001:db8::/32"; class = "users"; }};
exempt {{ ip = "::1"; }};
)",
                       fmt::arg("port", port));
}

/// The blocks of a server with a TLS listener: the operator block that
/// requires TLS, and the one bound to a client certificate.
std::string tls_config(const IrcdOptions& o, int tls_port) {
    // An extra user line for the operator blocks below, empty without IPv6, so that operators
    // connecting from ::1 match as well.
    const char* v6_user = o.ipv6 ? " user = \"*@::1\";" : "";
    std::string text = fmt::format(R"(listen {{ flags = tls; host = "127.0.0.1"; port = {port}; }};
{v6_listen}operator {{ name = "tlsoper"; user = "*@127.0.0.*";{v6_user} password = "tlsoperpass"; encrypted = no;
           tls_connection_required = yes; class = "opers";
           flags = admin, dline, globops, kill, kline, locops, rehash, unkline, undline, wallops; }};
)",
                                   fmt::arg("port", tls_port), fmt::arg("v6_user", v6_user),
                                   fmt::arg("v6_listen", o.ipv6 ? fmt::format("listen {{ flags = tls; host = \"::1\"; "
                                                                              "port = {}; }};\n", tls_port)
                                                                : std::string()));
    if (!o.oper_certificate_fingerprint.empty())
        text += fmt::format(R"(operator {{ name = "certoper"; user = "*@127.0.0.*";{v6_user} password = "certoperpass";
           encrypted = no; tls_certificate_fingerprint = "{fp}"; class = "opers";
           flags = admin, dline, globops, kill, kline, locops, rehash, unkline, undline, wallops; }};
)",
                            fmt::arg("fp", o.oper_certificate_fingerprint), fmt::arg("v6_user", v6_user));
    return text;
}

/// The connect blocks of the servers this one links with.
std::string link_config(const IrcdOptions& o) {
    std::string out;
    // One password serves as both send_password and accept_password, so the linked server must use
    // that same password in both directions.
    for (const IrcdLink& l : o.links)
        out += fmt::format(R"(connect {{ name = "{}"; host = "127.0.0.1"; port = {}; send_password = "{}";
          accept_password = "{}"; encrypted = no; hub_mask = "*"; class = "server"; }};
)",
                           l.name, l.port, l.password, l.password);
    return out;
}

std::string ircd_config(const IrcdOptions& o, int port, const fs::path& dir, int tls_port,
                        const TlsFiles& tls) {
    const std::string d = dir.string();
    // The values for tls_files and oper_v6 start with their own newline and are spliced in at the
    // end of a line, so nothing is left behind when they are empty.
    return fmt::format(R"(serverinfo {{
    name = "{name}";
    sid = "{sid}";
    description = "test server";
    network_name = "{net}";
    network_description = "test network";
    hub = yes;
    default_max_clients = 512;
    max_nick_length = {nicklen};{tls_files}
}};
admin {{ name = "tests"; description = "tests"; email = "<root@localhost>"; }};
class {{ name = "users"; ping_time = 90 seconds; number_per_ip_local = 200; number_per_ip_global = 200;
         max_number = 500; sendq = 100 kbytes; recvq = 2560 bytes; }};
class {{ name = "opers"; ping_time = 90 seconds; number_per_ip_local = 200; max_number = 100;
         sendq = 1 megabyte; }};
class {{ name = "monitor"; ping_time = 90 seconds; number_per_ip_local = 200; max_number = 100;
         sendq = 1 megabyte; }};
class {{ name = "tiny"; ping_time = 90 seconds; max_number = 1; sendq = 100 kbytes; }};
class {{ name = "oneperip"; ping_time = 90 seconds; number_per_ip_local = 1; number_per_ip_global = 1;
         max_number = 100; sendq = 100 kbytes; }};
class {{ name = "onepercidr"; ping_time = 90 seconds; cidr_bitlen_ipv4 = 24; number_per_cidr = 1;
         max_number = 100; sendq = 100 kbytes; }};
class {{ name = "fastping"; ping_time = 5 seconds; number_per_ip_local = 200; max_number = 100;
         sendq = 100 kbytes; }};
class {{ name = "server"; ping_time = 90 seconds; connectfreq = 5 minutes; max_number = 5;
         sendq = 2 megabytes; }};
motd {{ mask = "*"; file = "{dir}/ircd.motd"; }};
listen {{ host = "127.0.0.1"; port = {port}; }};
auth {{ user = "*@127.0.0.1"; password = "monitorpass"; encrypted = no; class = "monitor";
        flags = exceed_limit, kline_exempt, xline_exempt, resv_exempt, can_flood; }};
auth {{ user = "*@127.0.0.0/9"; password = "tinyclass"; encrypted = no; class = "tiny"; }};
auth {{ user = "*@127.0.0.0/9"; password = "oneperip"; encrypted = no; class = "oneperip"; }};
auth {{ user = "*@127.0.0.0/9"; password = "onepercidr"; encrypted = no; class = "onepercidr"; }};
auth {{ user = "*@127.0.0.0/9"; password = "fastping"; encrypted = no; class = "fastping"; }};
auth {{ user = "*@127.0.0.0/24"; password = "spoofpass"; encrypted = no; class = "users";
        spoof = "spoofed.example.com"; }};
auth {{ user = "*@127.0.0.0/9"; password = "webircpass"; encrypted = no; class = "users";
        flags = webirc; }};
auth {{ user = "*@127.0.0.0/9"; class = "users"; }};
auth {{ user = "*@10.0.0.0/8"; class = "users"; }};
auth {{ user = "*@172.16.0.0/12"; class = "users"; }};
auth {{ user = "*@192.168.0.0/16"; class = "users"; }};
operator {{
    name = "{oper}";
    user = "*@127.0.0.*";{oper_v6}
    password = "{operpass}";
    encrypted = no;
    class = "opers";
    flags = admin, connect, connect:remote, dline, globops, kill, kill:remote, kline, locops,
            rehash, remoteban, resv, set, squit, squit:remote, undline, unkline, unxline,
            wallops, xline;
}};
exempt {{ ip = "127.0.0.1"; }};
resv {{ mask = "#juped"; reason = "Juped for tests"; }};
resv {{ mask = "badnick*"; reason = "Reserved for tests"; }};
gecos {{ name = "*xlined*"; reason = "X-lined for tests"; }};
channel {{ max_channels = 25; default_join_flood_count = 18; default_join_flood_time = 6 seconds; }};
serverhide {{ flatten_links = no; flatten_links_file = "{dir}/links.txt"; hidden = no;
             hide_servers = no; hide_server_ips = no; }};
general {{
    disable_auth = yes;
    throttle_time = 0;
    throttle_count = 100;
    pace_wait = 0;
    pace_wait_simple = 0;
    anti_spam_exit_message_time = 0;
    failed_oper_notice = yes;
    min_nonwildcard = 4;
    dline_min_cidr = 16;
    kline_min_cidr = 16;
    invisible_on_connect = yes;
    oper_umodes = flood, locops, servnotice, wallop;
    default_floodcount = 10;
    default_floodtime = 1 second;
    stats_o_oper_only = yes;
    stats_i_oper_only = yes;
    stats_k_oper_only = yes;
    stats_P_oper_only = yes;
}};
modules {{ path = "/usr/lib/ircd-hybrid/modules"; path = "/usr/lib/ircd-hybrid/modules/autoload"; }};
log {{ use_logging = yes; file {{ type = oper; name = "{dir}/oper.log"; size = 1 megabyte; }}; }};
{v6}{links}{tls}{extra}
)",
                       fmt::arg("name", o.server_name), fmt::arg("sid", o.sid),
                       fmt::arg("net", o.network_name), fmt::arg("nicklen", o.max_nick_length),
                       fmt::arg("dir", d), fmt::arg("port", port), fmt::arg("oper", o.oper_name),
                       fmt::arg("operpass", o.oper_password), fmt::arg("extra", o.extra_config),
                       fmt::arg("oper_v6", o.ipv6 ? "\n    user = \"*@::1\";" : ""),
                       fmt::arg("v6", o.ipv6 ? ipv6_config(port) : std::string()),
                       fmt::arg("tls", o.tls ? tls_config(o, tls_port) : std::string()),
                       fmt::arg("tls_files", o.tls ? fmt::format("\n    rsa_private_key_file = \"{}\";"
                                                                 "\n    tls_certificate_file = \"{}\";",
                                                                 tls.key.string(), tls.certificate.string())
                                                   : std::string()),
                       fmt::arg("links", link_config(o)));
}

// ---- the private resolver (runs in the launcher process) ----

/// Reads the dotted name at `pos` of a DNS message; false when malformed.
bool read_qname(const unsigned char* msg, std::size_t len, std::size_t& pos, std::string& name) {
    name.clear();
    // Bounds the number of labels, so the loop ends whatever the message holds.
    for (int guard = 0; guard < 128; ++guard) {
        if (pos >= len) return false;
        const unsigned n = msg[pos++];
        if (n == 0) return true;
        // A length above 63 is a compression pointer or a reserved form, which is not followed
        // here. A label may end exactly at len; the next pass then fails because the closing zero
        // byte is absent.
        if (n > 63 || pos + n > len) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(msg + pos), n);
        pos += n;
    }
    return false;
}

// The reverse of read_qname: "a.bc" becomes 1 a 2 b c 0. A missing dot counts as one at the end of
// the name, which lets the last label through and then moves start past the size to end the loop.
// Empty labels are skipped, because a zero length would end the name early.
void put_name(std::string& out, const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        const std::size_t n = dot - start;
        if (n > 0) {
            out += static_cast<char>(n);
            out.append(name, start, n);
        }
        start = dot + 1;
    }
    out += '\0';
}

/// The answer to one query: NXDOMAIN, or the PTR/A record from `hosts`.
std::string dns_answer(const unsigned char* q, std::size_t len,
                       const std::map<std::string, std::string>& hosts) {
    // The fixed DNS header takes 12 bytes and the question follows it. An empty result tells the
    // caller to send no reply.
    if (len < 12) return {};
    std::size_t pos = 12;
    std::string qname;
    // The name must be followed by four more bytes, two for the type and two for the class.
    if (!read_qname(q, len, pos, qname) || pos + 4 > len) return {};
    const unsigned qtype = (q[pos] << 8) | q[pos + 1];
    const std::size_t question_end = pos + 4;

    std::string rdata;
    unsigned rtype = 0;
    std::string lower = qname;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string suffix = ".in-addr.arpa";
    // Type 12 is PTR. The size test comes first, so that the subtraction in compare cannot wrap
    // around for a short name.
    if (qtype == 12 && lower.size() > suffix.size() &&
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string rev = lower.substr(0, lower.size() - suffix.size());
        std::vector<std::string> parts;
        std::stringstream ss(rev);
        for (std::string p; std::getline(ss, p, '.');) parts.push_back(p);
        if (parts.size() == 4) {
            // Reverse names list the octets backwards: a query for 4.3.2.1.in-addr.arpa looks up
            // 1.2.3.4.
            const std::string ip = parts[3] + "." + parts[2] + "." + parts[1] + "." + parts[0];
            if (auto it = hosts.find(ip); it != hosts.end()) {
                put_name(rdata, it->second);
                rtype = 12;
            }
        }
    } else if (qtype == 1) {
        for (const auto& [ip, name] : hosts) {
            // The query is in lower case by now but the names in hosts are compared as given, so
            // they need to be lower case to be found. If several addresses share a name, the first
            // in the map's string order decides.
            if (name == lower) {
                in_addr a{};
                if (inet_pton(AF_INET, ip.c_str(), &a) == 1) {
                    // inet_pton already stores the address in network byte order, so its four
                    // bytes are the record data as they stand.
                    rdata.assign(reinterpret_cast<const char*>(&a), 4);
                    rtype = 1;
                }
                break;
            }
        }
    }
    // The reply begins as a copy of the query up to the end of the question, which returns the ID
    // and the question unchanged. Anything after it, such as an EDNS record, is dropped, and the
    // counts below are set to match.
    std::string out(reinterpret_cast<const char*>(q), question_end);
    out[2] = static_cast<char>(0x84 | (q[2] & 0x01));  // QR, AA, RD copied
    out[3] = static_cast<char>(rtype ? 0x80 : 0x83);    // RA; NXDOMAIN without an answer
    out[4] = 0;
    out[5] = 1;                                         // one question
    out[6] = 0;
    out[7] = rtype ? 1 : 0;
    out[8] = out[9] = out[10] = out[11] = 0;
    if (rtype) {
        // These two bytes are a compression pointer to offset 12, where the question's name
        // starts.
        out += '\xC0';
        out += '\x0C';  // the name of the question
        out += '\0';
        out += static_cast<char>(rtype);
        out += '\0';
        out += '\x01';
        // The time to live, 60 seconds. The explicit length is needed because the literal begins
        // with zero bytes.
        out.append("\0\0\0\x3C", 4);
        // The data length goes out high byte first; for an A record it is 0 and 4.
        out += static_cast<char>((rdata.size() >> 8) & 0xFF);
        out += static_cast<char>(rdata.size() & 0xFF);
        out += rdata;
    }
    return out;
}

// Written by the signal handler and read by the launcher's loop; volatile sig_atomic_t is a type
// that a handler may set.
volatile sig_atomic_t launcher_stop = 0;
void launcher_on_term(int) { launcher_stop = 1; }

/// Drops to the irc user; false when that is not possible.
bool drop_to_irc() {
    // The order matters: supplementary groups, then the group, then the user, because a process
    // that has given up root may no longer change its groups. Setting the real, effective and
    // saved ids together leaves no way back to root.
    passwd* pw = getpwnam("irc");
    if (!pw) return false;
    if (initgroups("irc", pw->pw_gid) != 0) return false;
    if (setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) != 0) return false;
    if (setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) != 0) return false;
    return true;
}

/// The launcher: private resolver in its own mount namespace, then the
/// server as its child; exits when the server does.
[[noreturn]] void run_launcher(const IrcdOptions& options, int port, const fs::path& dir) {
    // Remembered so that the launcher can later tell whether the test has died in the meantime.
    const pid_t test = getppid();
    // A session of its own keeps a terminal interrupt meant for the test from reaching the
    // launcher and the server.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Sockets of the test (fake servers, clients) must not live on here.
    close_range(3, ~0U, 0);
    // The mounts and port 53 need privileges. Without root dns stays -1, the server uses the
    // system's resolver and options.hosts has no effect.
    const bool root = geteuid() == 0;
    int dns = -1;
    if (root) {
        const std::string resolv = (dir / "resolv.conf").string();
        // The mounts are made private before the bind mount; with shared propagation the replaced
        // resolv.conf could show up outside this namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(90);
        // Bound before root is given up, and before the fork, so that queries the server sends
        // while starting wait in the socket until the loop reads them.
        dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(53);
        inet_pton(AF_INET, resolver_address(port).c_str(), &sa.sin_addr);
        if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) _exit(91);
    }
    const pid_t child = fork();
    if (child < 0) _exit(92);
    if (child == 0) {
        if (root && !drop_to_irc()) _exit(93);
        // Comes after drop_to_irc, since changing the user would clear it, and stays in force
        // across execv.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (chdir(dir.c_str()) != 0) _exit(94);
        const int null = open("/dev/null", O_RDONLY);
        // Append mode keeps the output of earlier runs when the server is restarted.
        const int out = open((dir / "ircd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        const std::string d = dir.string();
        std::vector<std::string> args = {IRCD,
                                          "-foreground",
                                          "-configfile", d + "/ircd.conf",
                                          "-klinefile", d + "/kline.db",
                                          "-dlinefile", d + "/dline.db",
                                          "-xlinefile", d + "/xline.db",
                                          "-resvfile", d + "/resv.db",
                                          "-logfile", d + "/ircd.log",
                                          "-pidfile", d + "/ircd.pid"};
        // The pointers refer to the strings in args, so args must stay unchanged until execv,
        // which expects a null pointer at the end.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(IRCD, argv.data());
        _exit(127);
    }
    if (root) drop_to_irc();
    struct sigaction sa {};
    sa.sa_handler = launcher_on_term;
    sigaction(SIGTERM, &sa, nullptr);
    // Giving up root clears the parent-death signal: arm it again, so that a
    // test killed outright (a timeout) still takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died before the signal was armed, no signal will come. The changed parent pid
    // reveals that case, and the loop then stops the server.
    if (getppid() != test) launcher_stop = 1;
    // SIGTERM is passed on once; later passes keep answering DNS while the server shuts down.
    bool forwarded = false;
    for (;;) {
        if (launcher_stop && !forwarded) {
            kill(child, SIGTERM);
            forwarded = true;
        }
        int status = 0;
        // The launcher ends with 0 however the server ended; its exit is what tells start and stop
        // that the server has gone.
        if (waitpid(child, &status, WNOHANG) == child) _exit(0);
        pollfd p{dns, POLLIN, 0};
        // The sleep matches the 100 ms timeout of the poll below, so a server exit is noticed
        // about as fast in both cases.
        if (dns < 0) {
            usleep(100000);
            continue;
        }
        if (poll(&p, 1, 100) > 0) {
            unsigned char q[512];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = recvfrom(dns, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n > 0) {
                // options is the copy this process got at the fork, so a later change of hosts in
                // the test reaches the resolver after a restart at the earliest.
                const std::string a = dns_answer(q, static_cast<std::size_t>(n), options.hosts);
                if (!a.empty())
                    sendto(dns, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        }
    }
}

/// The server's pid from its pid file, when it names a process running
/// our configuration.
pid_t ircd_pid(const fs::path& dir) {
    std::ifstream f(dir / "ircd.pid");
    long pid = 0;
    // Zero, negative numbers and 1 are refused because the result is passed to kill, where 0 and
    // negative values address whole groups of processes.
    if (!(f >> pid) || pid <= 1) return -1;
    // A leftover pid file may name a number that now belongs to another process. Looking for our
    // configuration path in its command line keeps stop from killing a stranger.
    const std::string cmdline = slurp(fs::path("/proc") / std::to_string(pid) / "cmdline");
    if (cmdline.find((dir / "ircd.conf").string()) == std::string::npos) return -1;
    return static_cast<pid_t>(pid);
}

// waitpid has no timeout, so it is polled every 20 ms. ECHILD counts as gone, since the process
// was already reaped. This works for direct children, so it suits the launcher but not the server,
// which is the launcher's child.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

// Binding to port 0 makes the system choose a port, and getsockname reads it back. The socket is
// closed before returning so that the server can bind the number itself.
int free_local_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(sa.sin_port);
}

// This is a real connection, so a running server sees a probe as a client that leaves at once.
bool port_accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(s);
    return ok;
}

// Binding to ::1 on port 0 fails where the kernel lacks IPv6 or the loopback interface has no such
// address; nothing listens on the socket.
bool ipv6_loopback_available() {
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(s);
    return ok;
}

// mkdtemp replaces the X characters in place, so pattern holds the real path afterwards. The ports
// are chosen here and not in start, so a restarted server keeps its address.
IrcdServer::IrcdServer(IrcdOptions options) : options_(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "ircd-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    port_ = options_.port ? options_.port : free_local_port();
    if (options_.tls) {
        // The first port is no longer held, so the system may hand out the same number again; it
        // is drawn until the two differ.
        do tls_port_ = free_local_port();
        while (tls_port_ == port_);
    }
}

// The server is stopped before its directory is removed, and the error_code overload keeps a
// failed removal from throwing out of the destructor.
IrcdServer::~IrcdServer() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void IrcdServer::write_files() {
    auto put = [&](const char* name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
    };
    // Made once: a restarted server shows the certificate its peers pinned.
    if (options_.tls) tls_files_ = make_certificate(dir_, "server", options_.server_name,
                                                    "DNS:" + options_.server_name + ",IP:127.0.0.1,IP:::1");
    put("ircd.conf", ircd_config(options_, port_, dir_, tls_port_, tls_files_));
    put("ircd.motd", "test server\n");
    put("links.txt", "");
    put("resolv.conf", fmt::format("nameserver {}\n", resolver_address(port_)));
    std::error_code ec;
    // Removed so that start does not take the pid file of an earlier run as a sign that the new
    // server is ready.
    fs::remove(dir_ / "ircd.pid", ec);
    // As root the files above belong to root, while the server runs as irc and has to write its
    // logs, databases and pid file here. mkdtemp makes the directory accessible to its owner
    // alone, so the directory changes hands too. This step stays last so that it covers the files
    // written before it.
    if (geteuid() == 0) {
        if (passwd* pw = getpwnam("irc")) {
            for (const auto& e : fs::recursive_directory_iterator(dir_))
                [[maybe_unused]] int r = chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
            [[maybe_unused]] int r = chown(dir_.c_str(), pw->pw_uid, pw->pw_gid);
        }
    }
}

void IrcdServer::start(std::chrono::milliseconds timeout) {
    if (running()) return;
    write_files();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // run_launcher does not return, so the forked child cannot run on into the parent's code
    // below.
    if (pid == 0) run_launcher(options_, port_, dir_);
    launcher_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (waitpid(launcher_, &status, WNOHANG) == launcher_) {
            launcher_ = -1;
            // The status is the raw waitpid value: launcher exit code 91, a failed resolver bind,
            // shows as 91 * 256 = 23296. A status of 0 means that the server itself exited, and
            // ircd.out may then hold the reason.
            throw std::runtime_error(fmt::format("ircd-hybrid did not start (launcher status {}): {}",
                                                 status, slurp(dir_ / "ircd.out")));
        }
        // An open port could belong to another program, so the pid file must also name a process
        // with our configuration.
        if (port_accepts(port_) && (!options_.tls || port_accepts(tls_port_)) && ircd_pid(dir_) > 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Stops the half-started server first, so that the exception leaves no process behind.
    stop();
    throw std::runtime_error("ircd-hybrid did not accept connections in time");
}

void IrcdServer::stop(std::chrono::milliseconds grace) {
    if (!running()) return;
    const pid_t server = ircd_pid(dir_);
    // The server gets SIGTERM directly as well as through the launcher, so it is told to stop even
    // if the launcher is slow to pass it on.
    if (server > 0) kill(server, SIGTERM);
    kill(launcher_, SIGTERM);
    if (!wait_exit(launcher_, grace)) {
        // The pid is read again, since the file may have been written or changed during the grace
        // period. The server is killed along with the launcher because SIGKILL gives the launcher
        // no chance to forward anything.
        if (const pid_t again = ircd_pid(dir_); again > 0) kill(again, SIGKILL);
        kill(launcher_, SIGKILL);
        wait_exit(launcher_, std::chrono::seconds(5));
    }
    launcher_ = -1;
    // The port is free again once the server has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port_accepts(port_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Console output comes first, then the server's own log, so the text is not in time order across
// the two.
std::string IrcdServer::log_text() const { return slurp(dir_ / "ircd.out") + slurp(dir_ / "ircd.log"); }

}  // namespace testing_support
