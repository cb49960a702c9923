// The client operators use, in tests: weechat-headless with a home of its
// own, driven through its FIFO and read through its buffer logs, stopped by
// its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class WeechatClient {
public:
    /// Starts weechat-headless with its home in `home`, connected as `nick`
    /// to 127.0.0.1:port, running `on_connect` (an IRC command such as
    /// "/oper name password"; empty: none) once registered; chat offers are
    /// accepted. A non-empty `local_hostname` binds the IRC connection (only
    /// it: DCC connections still leave from the default address).
    WeechatClient(const std::filesystem::path& home, int port, const std::string& nick,
                  const std::string& on_connect, const std::string& local_hostname = "");
    ~WeechatClient();
    WeechatClient(const WeechatClient&) = delete;
    WeechatClient& operator=(const WeechatClient&) = delete;

    /// Types `text` into the buffer named `buffer` (a command when it
    /// begins with "/").
    void type(const std::string& buffer, const std::string& text) const;
    /// The log of the buffer named `buffer`, empty while there is none.
    std::string log(const std::string& buffer) const;
    /// Waits until the log of `buffer` holds `text` `count` times.
    bool wait_for_log(const std::string& buffer, const std::string& text, std::chrono::milliseconds limit,
                      int count = 1) const;

    /// The server buffer's name and the chat buffer's with `peer`.
    static constexpr const char* server_buffer = "irc.server.test";
    static std::string chat_buffer(const std::string& peer) { return "xfer.irc_dcc.test." + peer; }

private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
};

}  // namespace testing_support
