// Plain sockets: the connection's descriptor, read and written directly.
#include "monitor/core/transport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "monitor/core/connection.hpp"

ssize_t transport_read(connection& conn, char* bytes, std::size_t size) {
    return ::read(conn.fd.get(), bytes, size);
}

ssize_t transport_write(connection& conn, std::string_view bytes) {
    return ::send(conn.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}
