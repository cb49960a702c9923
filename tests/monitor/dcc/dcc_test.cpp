// DCC chat set-up in both directions, driven through the real loop with
// loopback sockets; the server link is a socket pair the test reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/registration_commands.hpp"
#include "monitor/dcc/chat_limits.hpp"
#include "monitor/dcc/dcc.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;
using monitor_test::PeerConnection;

namespace {

/// A blocking TCP socket connected to 127.0.0.1:port from `from`, or -1.
int connect_local(int port, const char* from = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // The kernel completes the handshake from the listen backlog, so this blocking connect returns
    // even though the monitor's loop runs in this same thread and has not accepted yet.
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// A listening socket on 127.0.0.1 with a port chosen by the system.
int listen_local(int& port) {
    // Port zero asks the system for a free port, which getsockname then reports. The backlog of 4
    // lets peers connect before the test calls accept. The caller owns the descriptor and usually
    // hands it to keep().
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

/// A listening socket on ::1 with a port chosen by the system, or -1 when
/// the machine has no IPv6 loopback.
int listen_local6(int& port) {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof sa;
    // The socket call itself fails on a machine without IPv6 support, while bind fails when ::1 is
    // not configured. Both end in -1, on which the tests skip.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin6_port);
    return fd;
}

/// A blocking TCP socket connected to [::1]:port, or -1.
int connect_local6(int port) {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    sa.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Whatever `fd` has to read right now.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    while (true) {
        // A zero timeout makes poll report just the present state, so the read below never blocks
        // although the sockets are blocking. End of stream and read errors also end the loop, so
        // an empty result does not tell a silent peer from a closed one.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Puts the monitor's DCC code between two ends the test holds: server_ stands for the IRC server
// and receives the notices and offers, and plain loopback sockets play the opers' clients. Monitor
// and test share one thread, so nothing moves in the monitor until loop_once runs; pump_until and
// read_until drive it. A test usually makes an offer, takes the port from the server text,
// connects from a chosen address and then checks both the socket and the newest record in
// state().connections.
class DccTest : public ChatTest {
protected:
    // The base set-up comes first because the rest changes the shared state. alice's entry, with
    // the password "pw" and the flag letter K, matches the user and host in alice_ and
    // alice_oper_. A failed assertion here is fatal, so the test body does not run without that
    // entry.
    void SetUp() override {
        ChatTest::SetUp();
        init_user_tables();
        user_tables().checks = {};
        server_ = std::make_unique<PeerConnection>(KIND_SERVER);
        state().link.server = server_->conn;
        state().link.own_nick = "mon";
        state().config.virtual_host = "127.0.0.1";
        ASSERT_TRUE(add_oper_entry("~alice", "127.0.0.2", "alice", monitor_test::make_hash("pw"), "K"));
    }
    void TearDown() override {
        // The list may hold -1 from a failed connect; close merely returns an error for it. A test
        // that closes a kept descriptor itself must also take it off the list, or the number would
        // be closed a second time here.
        for (int fd : fds_) close(fd);
        init_user_tables();
        ChatTest::TearDown();
    }
    /// Runs the loop until `done` holds, at most about two seconds.
    bool pump_until(const std::function<bool()>& done) {
        // 100 turns of at most 20 ms each give the two seconds. The condition is tested before
        // each turn, so one that already holds costs no turn, and once more after the last turn,
        // which may have fulfilled it.
        for (int i = 0; i < 100; ++i) {
            if (done()) return true;
            loop_once(20);
        }
        return done();
    }
    /// Reads `fd` while pumping the loop until `text` has arrived.
    std::string read_until(int fd, const std::string& text) {
        std::string got;
        // The result of pump_until is dropped on purpose: after a timeout the caller gets whatever
        // arrived, and its comparison shows the partial text. Text beyond the awaited string is
        // kept too, so an equality check also catches unexpected output that came along with it.
        pump_until([&] {
            got += drain(fd);
            return got.find(text) != std::string::npos;
        });
        return got;
    }
    /// The port of the offer the server peer received.
    int offered_port(const std::string& server_text, const std::string& nick = "alice") {
        std::smatch m;
        // The literal is split after \x01 because a hex escape takes in all hex digits that
        // follow, and the D and C of "DCC" are such digits. The pattern wants a decimal address,
        // so an offer that names an IPv6 address gives -1 here.
        const std::regex offer("PRIVMSG " + nick + " :\x01" "DCC CHAT chat (\\d+) (\\d+)\x01\n");
        if (!std::regex_search(server_text, m, offer)) return -1;
        // A successful match also leaves the address in offered_address_, still as the decimal
        // text of the offer. Without a match the member keeps its former value.
        offered_address_ = m[1];
        return std::stoi(m[2]);
    }
    // Returns the descriptor so that a socket can be opened and registered for closing in one
    // expression.
    int keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }

    /// The client tables know alice's address.
    void know_alice() { add_user(monitor_test::client("alice", "~alice", "127.0.0.2", "127.0.0.2", "opers"), true); }

    std::unique_ptr<PeerConnection> server_;
    std::string offered_address_;
    std::vector<int> fds_;
    // alice as a client that matches her userlist line, and as one the
    // server has also said is an operator.
    const dcc_sender alice_{"alice", "~alice", "127.0.0.2"};
    // The fourth member is the server's word that the client is an operator. It alone separates
    // this sender from alice_, and it decides whether the resulting chat starts trusted or must be
    // registered in.
    const dcc_sender alice_oper_{"alice", "~alice", "127.0.0.2", true};
};

}  // namespace

// Follows one offer through its whole life: request, listening record, accepted chat, dispatcher,
// registration and close. bob is an oper chat already open, there to show what the others are
// told.
TEST_F(DccTest, OperatorsOfferTakenFromHisOwnAddressIsTrusted) {
    state().config.channel = "#ops";
    std::ofstream(dir_.path() / "etc/motd.txt") << "Welcome to the monitor\nBe nice\n";
    know_alice();
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    // Taken after bob's chat exists, so the later comparisons count alice's record alone. The
    // offer adds one, and the count returns to this value once her chat is gone.
    const int before = state().connections.count;

    dcc_offer_chat(alice_oper_);
    const std::string said = server_->received();
    EXPECT_EQ(said.substr(0, said.find('\n') + 1), "NOTICE alice :Chat requested\n");
    const int port = offered_port(said);
    // offered_port gives -1 when the server text holds no offer, so this check also covers an
    // offer that was never sent.
    ASSERT_GE(port, DCC_FIRST_PORT) << said;
    EXPECT_LE(port, DCC_LAST_PORT);
    EXPECT_EQ(offered_address_, "2130706433");  // 127.0.0.1 in host byte order
    EXPECT_EQ(state().connections.count, before + 1);

    const int peer = keep(connect_local(port, "127.0.0.2"));
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_until(peer, "commands.\n"),
              "Welcome to the monitor\nBe nice\nConnected.  Send '.help' for commands.\n");
    // The others hear of it, the new chat does not.
    EXPECT_EQ(bob.lines(), std::vector<std::string>{"Oper alice (~alice@127.0.0.2) has connected"});
    EXPECT_NE(server_->received().find("PRIVMSG #ops :Oper alice (~alice@127.0.0.2) has connected\n"),
              std::string::npos);

    // The offer was the last record added, and the accepted chat is found in the same last place:
    // the listening record itself turns into the chat.
    connection* chat = state().connections.live.back().get();
    EXPECT_EQ(chat->kind, KIND_CHAT);
    EXPECT_TRUE(chat->trusted);
    // The operator bit comes with the server's word and the kline bit from the K in the userlist
    // entry. FLAG_REGISTERED is absent: a trusted chat has not yet given the password.
    EXPECT_EQ(chat->flags, FLAG_OPER | FLAG_KLINE);
    EXPECT_EQ(chat->registration_name, "alice");
    EXPECT_EQ(chat->timeout, 0);
    EXPECT_EQ(chat->deadline, 0);

    // Its lines reach the dispatcher; registered commands still need the password.
    ASSERT_GT(write(peer, ".events\r\n", 9), 0);
    EXPECT_EQ(read_until(peer, "\n"), "You have not registered\n");
    ASSERT_GT(write(peer, ".register pw\n", 13), 0);
    EXPECT_NE(read_until(peer, "You are now registered\n").find("You are now registered"), std::string::npos);

    close(peer);
    // The peer was the last descriptor kept, so dropping the last element stops TearDown from
    // closing a number that may belong to another socket by then.
    fds_.pop_back();
    EXPECT_TRUE(pump_until([&] { return state().connections.count == before; }));
    const auto closing = bob.lines();
    // Must be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back(), "Oper alice (~alice@127.0.0.2) has disconnected");
}

// The counterpart of the trusted chat: the same userlist line, but without the operator mark. The
// chat starts with no flags and no name, and bob's lines show that the news of her arrival is held
// back until the password is accepted.
TEST_F(DccTest, UntrustedChatSeesNothingUntilItRegisters) {
    // alice matches her userlist line, but the server has not said she is
    // an operator: her chat must be registered in.
    Chat bob("bob", FLAG_OPER | FLAG_PARTYLINE, "~bob", "127.0.0.3");
    dcc_offer_chat(alice_);
    const int port = offered_port(server_->received());
    ASSERT_GT(port, 0);
    const int peer = keep(connect_local(port, "127.0.0.2"));
    EXPECT_EQ(read_until(peer, "chat\n"),
              "No MOTD\nConnected.  Send '.help' for commands.\nSend .register <password> to use this chat\n");
    connection* chat = state().connections.live.back().get();
    EXPECT_FALSE(chat->trusted);
    EXPECT_EQ(chat->flags, 0u);
    EXPECT_EQ(chat->registration_name, "");
    EXPECT_EQ(bob.lines(), std::vector<std::string>{});  // nobody is told of a chat that proved nothing

    // No report, no partyline, no list of opers, no other command.
    send_to_opers(nullptr, ALL_OPERS | FLAG_WARN, "for opers");
    bob.type("hello alice");
    EXPECT_EQ(bob.lines(), std::vector<std::string>{"for opers"});
    // The first comparison in this loop also proves that the report and bob's partyline text did
    // not reach alice: read_until returns everything waiting on her socket, so a leaked line would
    // stand before the expected reply. Known commands, an unknown one and plain talk must all get
    // the same answer.
    for (const char* line : {".connections", ".opers", ".nosuchcommand", "hello all", ".umode"}) {
        ASSERT_GT(write(peer, (std::string(line) + "\n").data(), std::strlen(line) + 1), 0);
        EXPECT_EQ(read_until(peer, "\n"), "Send .register <password> to use this chat\n") << line;
    }
    // lines() hands over what came since the previous call, so an empty result means that bob saw
    // nothing of what she typed in the loop above.
    EXPECT_EQ(bob.lines(), std::vector<std::string>{});
    ASSERT_GT(write(peer, ".help\n", 6), 0);
    EXPECT_EQ(read_until(peer, "\n"), "Help is not currently available\n");  // no help files in this directory

    // The password makes it a chat of alice's with her entry's flags.
    ASSERT_GT(write(peer, ".register pw\n", 13), 0);
    EXPECT_EQ(read_until(peer, "registered\n"),
              "Your current flags are: OK\nYou are now registered\nalice has registered\n");
    EXPECT_TRUE(chat->trusted);
    // Registration brings the flags of her entry, operator and kline, and adds FLAG_REGISTERED.
    // The deadline of the unregistered chat must be cleared as well, or the chat would still be
    // closed when it ran out.
    EXPECT_EQ(chat->flags, FLAG_OPER | FLAG_KLINE | FLAG_REGISTERED);
    EXPECT_EQ(chat->deadline, 0);
    // bob gets both lines only now, the connection first and then the registration, although the
    // socket has been open since the start of the test.
    EXPECT_EQ(bob.lines(), (std::vector<std::string>{"Oper alice (~alice@127.0.0.2) has connected",
                                                     "alice has registered"}));
    send_to_opers(nullptr, ALL_OPERS, "for opers");
    EXPECT_EQ(read_until(peer, "\n"), "for opers\n");
}

// Uses set_time instead of waiting. At exactly UNTRUSTED_CHAT_SECONDS after opening the chat still
// answers; one second later a single turn closes it.
TEST_F(DccTest, UntrustedChatIsClosedAfterSixtySeconds) {
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.4");
    dcc_offer_chat(alice_);
    const int port = offered_port(server_->received());
    const int peer = keep(connect_local(port, "127.0.0.2"));
    // Takes the greeting off the socket, so that the exact comparisons further down see just the
    // text that follows it.
    read_until(peer, "chat\n");
    const std::time_t opened = state().now;
    // Talking does not keep it open; only registering does.
    set_time(opened + UNTRUSTED_CHAT_SECONDS);
    ASSERT_GT(write(peer, "hello\n", 6), 0);
    EXPECT_EQ(read_until(peer, "\n"), "Send .register <password> to use this chat\n");
    set_time(opened + UNTRUSTED_CHAT_SECONDS + 1);
    loop_once(0);
    EXPECT_EQ(drain(peer), "Closing chat of alice: not registered within 60 seconds\n");
    EXPECT_EQ(state().connections.live.back()->kind, KIND_CHAT);  // the next turn's record is another
    // A read of zero bytes is the end of the stream, which shows that the socket itself was closed
    // after the farewell line.
    EXPECT_TRUE(pump_until([&] {
        char byte;
        return read(peer, &byte, 1) == 0;
    }));
}

TEST_F(DccTest, OfferFromAnIpv6ChatAddressNamesItInTextForm) {
    int probe_port = 0;
    const int probe = listen_local6(probe_port);
    if (probe < 0) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    // The probe socket was needed only to find out whether ::1 can be bound; the monitor picks a
    // port of its own for the offer.
    close(probe);
    state().config.virtual_host = "::1";
    dcc_offer_chat(alice_);
    const std::string said = server_->received();
    std::smatch m;
    // An IPv6 address does not fit the decimal form of a DCC offer, so it is sent as text.
    // offered_port cannot parse that, hence the separate pattern here.
    ASSERT_TRUE(std::regex_search(said, m, std::regex("PRIVMSG alice :\x01" "DCC CHAT chat ::1 (\\d+)\x01\n")))
        << said;
    const int peer = keep(connect_local6(std::stoi(m[1])));
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_until(peer, "chat\n"),
              "No MOTD\nConnected.  Send '.help' for commands.\nSend .register <password> to use this chat\n");
    EXPECT_EQ(state().connections.live.back()->kind, KIND_CHAT);
}

TEST_F(DccTest, OperatorsOwnOfferWithATextualIpv6AddressIsConnectedAndTrusted) {
    int port = 0;
    const int listener = listen_local6(port);
    if (listener < 0) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    keep(listener);
    state().config.virtual_host.clear();  // an IPv4 virtual host cannot be bound to an IPv6 socket anyway
    const std::string text = "0:0:0:0:0:0:0:1 " + std::to_string(port) + "\x01";
    // The call merely starts the connect; the greeting appears once the loop has seen it finish.
    // The address is taken from the text, while the port is handed over as an argument of its own.
    ASSERT_EQ(dcc_accept_offer(alice_oper_, text, port), DCC_CONNECTING);
    pollfd p{listener, POLLIN, 0};
    // Waiting with a limit first keeps the blocking accept below from hanging the test if the
    // monitor never connects.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const int peer = keep(accept(listener, nullptr, nullptr));
    EXPECT_EQ(read_until(peer, "commands.\n"), "No MOTD\nConnected.  Send '.help' for commands.\n");
    EXPECT_EQ(state().connections.live.back()->registration_name, "alice");
    EXPECT_TRUE(state().connections.live.back()->trusted);
}

TEST_F(DccTest, AnotherPeerAtTheOfferGetsAChatOfItsOwnThatMustRegister) {
    know_alice();
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.4");
    Chat plain("plain", FLAG_OPER, "~p", "127.0.0.5");

    dcc_offer_chat(alice_oper_);
    const int port = offered_port(server_->received());
    ASSERT_GT(port, 0);
    // Kept now, because after the first peer connects the last record is that peer's chat and no
    // longer the offer.
    connection* offer = state().connections.live.back().get();
    // A third party that is quicker gets an untrusted chat; the offer listens on.
    const int thief = keep(connect_local(port, "127.0.0.9"));
    ASSERT_GE(thief, 0);
    EXPECT_EQ(read_until(thief, "chat\n"),
              "No MOTD\nConnected.  Send '.help' for commands.\nSend .register <password> to use this chat\n");
    EXPECT_EQ(warned.lines(),
              std::vector<std::string>{"DCC chat for alice from 127.0.0.9 (expected 127.0.0.2): registration required"});
    // plain differs from warned in lacking FLAG_WARN, so this shows that the notice about the
    // unexpected address goes to chats with that flag and not to opers in general.
    EXPECT_EQ(plain.lines(), std::vector<std::string>{});
    connection* stolen = state().connections.live.back().get();
    EXPECT_FALSE(stolen->trusted);
    EXPECT_EQ(stolen->peer_address, "127.0.0.9");
    // The oper's own connection takes the offer, trusted.
    const int own = keep(connect_local(port, "127.0.0.2"));
    ASSERT_GE(own, 0);
    EXPECT_EQ(read_until(own, "commands.\n"), "No MOTD\nConnected.  Send '.help' for commands.\n");
    connection* chat = offer;
    EXPECT_EQ(chat->kind, KIND_CHAT);
    EXPECT_TRUE(chat->trusted);
    EXPECT_EQ(chat->registration_name, "alice");
    // The thief heard of none of it.
    EXPECT_EQ(drain(thief), "");
}

// Two separate accounts are checked: the number of chats, and the failed registrations. In both,
// peers from other addresses are counted apart from alice, so filling their share must leave hers
// untouched.
TEST_F(DccTest, StrangersAtAnOfferNeitherUseUpTheOpersChatsNorLockHisName) {
    know_alice();
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.4");
    dcc_offer_chat(alice_);
    const int port = offered_port(server_->received());
    ASSERT_GT(port, 0);
    // Strangers race to the port; a small bound of their own holds them.
    std::vector<int> strangers;
    for (const char* from : {"127.0.0.9", "127.0.0.10"}) {
        strangers.push_back(keep(connect_local(port, from)));
        EXPECT_NE(read_until(strangers.back(), "chat\n").find("Send .register"), std::string::npos) << from;
    }
    const int third = keep(connect_local(port, "127.0.0.11"));
    // Each call of lines() consumes what it returns, so this search also clears away the earlier
    // warnings. The lock messages collected later therefore start from a clean list.
    EXPECT_TRUE(pump_until([&] {
        for (const auto& l : warned.lines())
            if (l == "DCC chat for alice refused from 127.0.0.11") return true;
        return false;
    }));
    char byte;
    pollfd p{third, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(read(third, &byte, 1), 0);  // closed, not greeted
    // The two accepted strangers count against the bound of their own. chats_of stays at 1, so
    // alice can still open the rest of her CHATS_PER_USERHOST.
    EXPECT_EQ(stranger_chats_of("~alice", "127.0.0.2"), 2);
    EXPECT_EQ(chats_of("~alice", "127.0.0.2"), 1);  // her offer alone

    // Their wrong passwords lock strangers out of her name, never her.
    for (int i = 0; i < REGISTER_TRIES; ++i) {
        const std::string guess = ".register guess" + std::to_string(i) + "\n";
        ASSERT_EQ(write(strangers[0], guess.data(), guess.size()), static_cast<ssize_t>(guess.size()));
        EXPECT_NE(read_until(strangers[0], "illegal password from alice\n"), "");
    }
    const std::string late = ".register pw\n";
    ASSERT_EQ(write(strangers[1], late.data(), late.size()), static_cast<ssize_t>(late.size()));
    EXPECT_NE(read_until(strangers[1], "try again in").find("Too many failed registrations, try again in 30 seconds"),
              std::string::npos);
    std::vector<std::string> locks;
    for (const auto& l : warned.lines())
        if (l.starts_with("Registration of")) locks.push_back(l);
    // Three failures set two locks: one on her name for other addresses, one on the address that
    // guessed. Warnings about other things are filtered out above, so exactly these two, in this
    // order, must remain.
    EXPECT_EQ(locks, (std::vector<std::string>{
                         "Registration of alice from other addresses locked for 30 seconds after 3 failures (last "
                         "from alice[127.0.0.9])",
                         "Registration of 127.0.0.9 locked for 30 seconds after 3 failures (last from "
                         "alice[127.0.0.9])"}));

    // alice herself still gets her chats and registers in them.
    for (int i = 1; i < CHATS_PER_USERHOST; ++i) dcc_offer_chat(alice_);
    const std::string offers = server_->received();
    EXPECT_EQ(offers.find("Too many chats"), std::string::npos) << offers;
    const int own = keep(connect_local(port, "127.0.0.2"));
    read_until(own, "chat\n");
    const std::string right = ".register pw\n";
    ASSERT_EQ(write(own, right.data(), right.size()), static_cast<ssize_t>(right.size()));
    EXPECT_NE(read_until(own, "You are now registered\n").find("You are now registered"), std::string::npos);
}

// boss has an entry with an empty password, so nobody could register in a chat made for another
// peer. Such a peer is disconnected at once, the oper is told to offer a chat from his side, and
// the first offer stays open for him.
TEST_F(DccTest, AnotherPeerAtAnOffersPortIsClosedWhenTheOperHasNoPassword) {
    init_user_tables();
    // The address must be in the client tables: with an unknown address a peer from anywhere would
    // be admitted, and the first connection would take the offer.
    add_user(monitor_test::client("boss", "~boss", "127.0.0.6", "127.0.0.6", "opers"), true);
    ASSERT_TRUE(add_oper_entry("~boss", "127.0.0.6", "boss", "", ""));
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.4");
    dcc_offer_chat({"boss", "~boss", "127.0.0.6", true});
    const int port = offered_port(server_->received(), "boss");
    ASSERT_GT(port, 0);
    const int thief = keep(connect_local(port, "127.0.0.9"));
    EXPECT_TRUE(pump_until([&] { return !warned.lines().empty(); }));
    char byte;
    pollfd p{thief, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(read(thief, &byte, 1), 0);  // closed, not greeted
    EXPECT_EQ(server_->received(), "NOTICE boss :Offer a chat from your client instead: /dcc chat mon\n");
    const int own = keep(connect_local(port, "127.0.0.6"));
    EXPECT_EQ(read_until(own, "commands.\n"), "No MOTD\nConnected.  Send '.help' for commands.\n");
    EXPECT_TRUE(state().connections.live.back()->trusted);
}

// Reads the bound address back with getsockname, which shows where the listener really is and not
// just what the offer text claims.
TEST_F(DccTest, OfferListensOnOneAddressOnly) {
    know_alice();
    struct Case {
        const char* virtual_host;
        const char* own_host;
        bool known;
        const char* bound;
    };
    const Case cases[] = {
        {"127.0.0.1", "", true, "127.0.0.1"},  // V: of the oper's family
        {"", "127.0.0.1", true, "127.0.0.1"},  // the address that reaches him
        {"::1", "", true, "127.0.0.1"},        // V: of the other family: the address that reaches him
        {"", "127.0.0.1", false, "127.0.0.1"},  // oper of unknown address: the own host, never any address
    };
    for (const Case c : cases) {
        state().config.virtual_host = c.virtual_host;
        state().link.own_host = c.own_host;
        dcc_offer_chat(c.known ? alice_oper_ : alice_);
        ASSERT_GT(offered_port(server_->received()), 0) << c.virtual_host;
        connection* listening = state().connections.live.back().get();
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ASSERT_EQ(getsockname(listening->fd.get(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.bound) << c.virtual_host;
        // Frees the place before the next case. Four offers left open for one user@host would run
        // into CHATS_PER_USERHOST, and the last case would get a refusal instead of a port.
        close_connection(*listening);
    }
}

TEST_F(DccTest, LocalAddressIsTheOneOfTheOpersFamily) {
    int probe_port = 0;
    const int probe = listen_local6(probe_port);
    if (probe < 0) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    close(probe);
    state().link.own_host = "127.0.0.1";
    struct Case {
        const char* virtual_host;
        const char* known;
        const char* local;
    };
    const Case cases[] = {
        {"", "::1", "::1"},
        {"", "0::1", "::1"},
        {"", "127.0.0.2", "127.0.0.1"},
        {"127.0.0.1", "::1", "::1"},
        {"::1", "127.0.0.2", "127.0.0.1"},
        {"::1", "::1", "::1"},
        {"", "", "127.0.0.1"},
    };
    for (const Case c : cases) {
        state().config.virtual_host = c.virtual_host;
        EXPECT_EQ(offer_local_address(c.known), c.local) << c.virtual_host << " " << c.known;
    }
}

TEST(DccPeerAllowed, AnUnknownAddressAdmitsAnyone) {
    EXPECT_TRUE(dcc_peer_allowed("", "10.0.0.1"));
    EXPECT_TRUE(dcc_peer_allowed("127.0.0.2", "127.0.0.2"));
    // The expected address is a prefix of this one, so a comparison by prefix would wrongly admit
    // it. The next check shows that an empty peer address matches no known one: an empty string is
    // a wildcard on the expected side alone.
    EXPECT_FALSE(dcc_peer_allowed("127.0.0.2", "127.0.0.20"));
    EXPECT_FALSE(dcc_peer_allowed("127.0.0.2", ""));
    // An IPv6 listener sees an IPv4 oper as a mapped address; other
    // writings of one address are the same peer.
    EXPECT_TRUE(dcc_peer_allowed("127.0.0.2", "::ffff:127.0.0.2"));
    EXPECT_TRUE(dcc_peer_allowed("2001:db8::5", "2001:DB8:0::5"));
    EXPECT_FALSE(dcc_peer_allowed("2001:db8::5", "2001:db8::6"));
}

// Checks both sides of the limit: at DCC_PENDING_TIMEOUT the offer still stands, one second later
// it is gone. The offer text was already taken by the first received(), so the empty string in
// between really means that nothing was sent.
TEST_F(DccTest, OfferNobodyTakesTimesOutAfterThirtySeconds) {
    const int before = state().connections.count;
    dcc_offer_chat(alice_);
    const int port = offered_port(server_->received());
    ASSERT_GT(port, 0);
    const std::time_t offered = state().now;
    set_time(offered + DCC_PENDING_TIMEOUT);
    loop_once(0);
    EXPECT_EQ(server_->received(), "");  // 30 seconds are not over yet
    set_time(offered + DCC_PENDING_TIMEOUT + 1);
    loop_once(0);
    EXPECT_EQ(server_->received(), "NOTICE alice :DCC chat timedout\n");
    EXPECT_EQ(state().connections.count, before);  // the listening socket went with it
}

TEST_F(DccTest, OffersOfClientsThatCannotEarnTrustAreRefused) {
    int port = 0;
    // A real listener waits at the offered port, so the unchanged connection count comes from the
    // refusal and not from a connect that failed.
    keep(listen_local(port));
    const int before = state().connections.count;
    const dcc_sender stranger{"zed", "~zed", "10.9.9.9"};  // in no oper entry, not an operator
    const std::string text = "2130706433 " + std::to_string(port) + "\x01";
    EXPECT_EQ(dcc_accept_offer(stranger, text, port), DCC_NOT_STARTED);
    dcc_offer_chat(stranger);
    EXPECT_EQ(server_->received(), "NOTICE zed :You are not an operator\nNOTICE zed :You are not an operator\n");
    EXPECT_EQ(state().connections.count, before);
}

// The server's word is enough for a trusted chat, but without a userlist entry there is no name to
// register and no further flags. The chat gets the operator bit, and reports to opers reach it.
TEST_F(DccTest, OperatorTheUserlistDoesNotNameGetsATrustedChatWithTheOperBitOnly) {
    int port = 0;
    const int listener = keep(listen_local(port));
    const dcc_sender oper{"zed", "~zed", "10.9.9.9", true};
    const std::string text = "2130706433 " + std::to_string(port) + "\x01";
    ASSERT_EQ(dcc_accept_offer(oper, text, port), DCC_CONNECTING);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const int peer = keep(accept(listener, nullptr, nullptr));
    EXPECT_EQ(read_until(peer, "commands.\n"), "No MOTD\nConnected.  Send '.help' for commands.\n");
    connection* chat = state().connections.live.back().get();
    EXPECT_TRUE(chat->trusted);
    EXPECT_EQ(chat->flags, FLAG_OPER);
    EXPECT_EQ(chat->registration_name, "");
    send_to_opers(nullptr, ALL_OPERS, "for opers");
    EXPECT_EQ(read_until(peer, "\n"), "for opers\n");
}

// Closing the listener at once leaves a port that refuses connections. The start still reports
// DCC_CONNECTING, since the failure shows only when the loop looks at the socket; the sender then
// gets a notice, the record goes away and the other opers hear nothing.
TEST_F(DccTest, RefusedOfferIsDroppedWithoutGreeting) {
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    int port = 0;
    close(listen_local(port));  // nobody listens there now
    const int before = state().connections.count;
    ASSERT_EQ(dcc_accept_offer(alice_, "2130706433 x", port), DCC_CONNECTING);
    EXPECT_TRUE(pump_until([&] { return state().connections.count == before; }));
    EXPECT_EQ(server_->received(), "NOTICE alice :DCC CHAT connection failed\n");
    EXPECT_TRUE(bob.lines().empty());
}

TEST_F(DccTest, OpersOfferThatNeverCompletesTimesOut) {
    int port = 0;
    keep(listen_local(port));
    const int before = state().connections.count;
    ASSERT_EQ(dcc_accept_offer(alice_, "2130706433", port), DCC_CONNECTING);
    // The loop never saw the connect finish when the 31st second comes.
    set_time(state().now + DCC_PENDING_TIMEOUT + 1);
    loop_once(0);
    EXPECT_EQ(server_->received(), "NOTICE alice :DCC chat timedout\n");
    EXPECT_EQ(state().connections.count, before);
}

TEST_F(DccTest, OfferAddressThatIsNoNumberStartsNothing) {
    const int before = state().connections.count;
    // 4294967296 is 2^32, one more than an IPv4 address can hold, and a minus sign is no digit.
    // Unlike the refusal of a client without rights, a malformed address draws no notice; the
    // return value alone tells the caller.
    for (const char* text : {"", "abc 4000", "4294967296 4000", "-1 4000"}) {
        EXPECT_EQ(dcc_accept_offer(alice_, text, 4000), DCC_NOT_STARTED) << text;
        EXPECT_EQ(state().connections.count, before) << text;
    }
    EXPECT_EQ(server_->received(), "");
}

TEST_F(DccTest, FullConnectionListRejectsBothWays) {
    // With the maximum equal to the present count, no record is free. Both directions send the
    // same notice, and accepting an offer returns DCC_NO_SLOT, distinct from the DCC_NOT_STARTED
    // of a malformed address.
    state().connections.maximum = state().connections.count;
    dcc_offer_chat(alice_);
    EXPECT_EQ(dcc_accept_offer(alice_, "2130706433", 4000), DCC_NO_SLOT);
    EXPECT_EQ(server_->received(), "NOTICE alice :Max users on noctua, dcc chat rejected\n"
                                   "NOTICE alice :Max users on noctua, dcc chat rejected\n");
}

TEST_F(DccTest, AddressWithoutResolvableHostIsZero) {
    state().config.virtual_host = "no-such-host.invalid";
    EXPECT_EQ(offer_address(), 0u);
    state().config.virtual_host = "127.0.0.5";
    EXPECT_EQ(offer_address(), 0x7F000005u);
    state().config.virtual_host.clear();
    state().link.own_host = "127.0.0.6";
    EXPECT_EQ(offer_address(), 0x7F000006u);
}

TEST(LeadingAddress, Table) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Digits are read from the very first character up to the first other one. 4294967295 is the
    // largest 32-bit value and is taken, one more is refused, and a leading space already counts
    // as no number. Zero is a valid value, which is why failure needs an empty optional.
    const Case cases[] = {
        {"2130706433 4000\x01", 2130706433u},
        {"2130706433", 2130706433u},
        {"4294967295 1", 4294967295u},
        {"0 1", 0u},
        {"4294967296 1", std::nullopt},
        {"", std::nullopt},
        {" 2130706433", std::nullopt},
        {"x2130706433", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(leading_address(c.text), c.value) << c.text;
}

TEST(OfferedAddress, Table) {
    struct Case {
        const char* text;
        const char* address;
    };
    // A decimal number is split into bytes from the top: 167838211 is 10 * 2^24 + 1 * 2^16 + 2 *
    // 2^8 + 3, hence 10.1.2.3. IPv6 text is brought to its shortest lower-case form, and a mapped
    // address becomes plain IPv4. An empty result means that the text holds no usable address.
    const Case cases[] = {
        {"2130706433 4000\x01", "127.0.0.1"},
        {"167838211", "10.1.2.3"},
        {"127.0.0.1 4000", "0.0.0.127"},  // dotted text is read as its leading number, as ever
        {"2001:DB8:0::5 4000\x01", "2001:db8::5"},
        {"::1 4000", "::1"},
        {"::ffff:10.1.2.3 4000", "10.1.2.3"},
        {"2001:db8::zz 4000", ""},
        {"[::1] 4000", ""},
        {"abc 4000", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(offered_address(c.text), c.address) << c.text;
}

TEST(BindFreePort, SkipsTakenPortsAndWrapsAround) {
    // Two neighbouring free ports; the first one is then taken by us.
    int low = 0;
    int holder = -1;
    for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {
        int port = 0;
        const int fd = listen_local(port);
        // The last port has no upper neighbour, so another one is tried.
        if (port >= 65535) {
            close(fd);
            continue;
        }
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        // A range of one port tests whether the neighbour is free. The probe is closed afterwards
        // to release it, while the listener on the lower port stays open as the holder.
        if (bind_free_port(probe, "", port + 1, port + 1, port + 1) == port + 1) {
            low = port;
            holder = fd;
        } else {
            close(fd);
        }
        close(probe);
    }
    ASSERT_GE(holder, 0);
    const int a = socket(AF_INET, SOCK_STREAM, 0);
    // From the start at the taken port it goes on to the next; a start
    // outside the range is the low end.
    EXPECT_EQ(bind_free_port(a, "", low, low + 1, low), low + 1);
    const int b = socket(AF_INET, SOCK_STREAM, 0);
    // On Linux, two bound sockets that both set SO_REUSEADDR may share a port as long as neither
    // listens. Listening makes sure that the upper port is taken for the next call, which starts
    // there, wraps to the lower one and finds the holder.
    listen(a, 1);
    EXPECT_EQ(bind_free_port(b, "", low, low + 1, low + 1), -1);  // both taken, after wrapping
    EXPECT_EQ(bind_free_port(b, "", low + 1, low, low), -1);      // an empty range
    close(a);
    close(b);
    close(holder);
}

// Works through two bounds in turn: the offers of one user@host, and all untrusted chats together.
// Offers that nobody has taken yet already count towards both.
TEST_F(DccTest, ChatsPerUserHostAndUntrustedChatsAreBounded) {
    // Three offers of one user@host; the fourth is refused.
    for (int i = 0; i < CHATS_PER_USERHOST; ++i) dcc_offer_chat(alice_);
    server_->received();
    dcc_offer_chat(alice_);
    EXPECT_EQ(server_->received(), "NOTICE alice :Too many chats from ~alice@127.0.0.2, dcc chat rejected\n");
    // Untrusted chats of many users: the 21st is refused, an operator's own
    // is not.
    ASSERT_TRUE(add_oper_entry("*", "10.0.*", "many", monitor_test::make_hash("pw"), ""));
    std::vector<std::string> hosts;
    for (int i = 0; i < UNTRUSTED_CHATS_MAX; ++i) hosts.push_back("10.0.0." + std::to_string(i));
    // Starts at CHATS_PER_USERHOST because alice's open offers already fill that many untrusted
    // places. Each sender has a host of its own, so the bound for one user@host does not
    // interfere, and the wildcard entry above makes them all eligible.
    for (int i = CHATS_PER_USERHOST; i < UNTRUSTED_CHATS_MAX; ++i)
        dcc_offer_chat({"u" + std::to_string(i), "~u", hosts[static_cast<std::size_t>(i)]});
    EXPECT_EQ(untrusted_chats(), UNTRUSTED_CHATS_MAX);
    server_->received();
    dcc_offer_chat({"late", "~u", "10.0.1.1"});
    EXPECT_EQ(server_->received(), "NOTICE late :Too many unregistered chats on noctua, dcc chat rejected\n");
    add_user(monitor_test::client("boss", "~boss", "127.0.0.6", "127.0.0.6", "opers"), true);
    ASSERT_TRUE(add_oper_entry("~boss", "127.0.0.6", "boss", "", ""));
    // boss comes with the operator mark, so his chat will not be an untrusted one and the full
    // count does not hold him back. The 28 characters compared are exactly the first line of the
    // reply.
    dcc_offer_chat({"boss", "~boss", "127.0.0.6", true});
    EXPECT_EQ(server_->received().substr(0, 28), "NOTICE boss :Chat requested\n");
}

TEST_F(DccTest, UntrustedChatsNeverTakeTheReservedRecords) {
    // Leaves CONNECTIONS_RESERVED records and one more. alice's untrusted offer takes the one, so
    // bea is refused although the reserved records are still free.
    state().connections.maximum = state().connections.count + CONNECTIONS_RESERVED + 1;
    dcc_offer_chat(alice_);  // the last record untrusted chats may have
    server_->received();
    ASSERT_TRUE(add_oper_entry("~bea", "127.0.0.8", "bea", monitor_test::make_hash("pw"), ""));
    dcc_offer_chat({"bea", "~bea", "127.0.0.8"});
    EXPECT_EQ(server_->received(), "NOTICE bea :Max users on noctua, dcc chat rejected\n");
    // An operator's own chat and the server link may still have one.
    know_alice();
    // This offer and the make_connection() below both draw on the reserved records, so the test
    // needs CONNECTIONS_RESERVED to be at least 2.
    dcc_offer_chat(alice_oper_);
    EXPECT_EQ(server_->received().substr(0, 29), "NOTICE alice :Chat requested\n");
    EXPECT_NE(make_connection(), nullptr);
}

TEST_F(DccTest, OffersTakeRandomPortsOfTheConfiguredRange) {
    // Zero stands for no configured range, and the offers then stay within DCC_FIRST_PORT and
    // DCC_LAST_PORT.
    state().config.dcc_first_port = 0;
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        dcc_offer_chat(alice_);
        ports.push_back(offered_port(server_->received()));
    }
    for (const int p : ports) {
        EXPECT_GE(p, DCC_FIRST_PORT);
        EXPECT_LE(p, DCC_LAST_PORT);
    }
    EXPECT_FALSE(ports[1] == ports[0] + 1 && ports[2] == ports[1] + 1) << ports[0] << " " << ports[1];
    std::vector<connection*> offers;
    // The pending offers are gathered first and closed afterwards, so the list is not changed
    // while it is being walked. Closing them also makes room under CHATS_PER_USERHOST for the
    // offer that follows.
    for (auto& c : state().connections.live)
        if (c->kind == KIND_PENDING) offers.push_back(c.get());
    for (connection* c : offers) close_connection(*c);
    reap_closed_connections();
    // A D: range of one free port is used.
    int free_port = 0;
    // The system names a port that is free, and closing the socket releases it again. With that
    // port as both ends of the range, the random choice has just one possible result.
    close(listen_local(free_port));
    state().config.dcc_first_port = free_port;
    state().config.dcc_last_port = free_port;
    dcc_offer_chat(alice_);
    EXPECT_EQ(offered_port(server_->received()), free_port);
}
