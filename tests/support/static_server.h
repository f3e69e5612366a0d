// An HTTP/2 server we did not write, serving the files of a folder over https on a free port of
// 127.0.0.1 with the fake platform's certificate, for the life of the object (POSIX systems):
//
//   FakePlatform web(FakePlatform::build_ports);   // first: it makes the certificate
//   StaticServer pictures(StaticServer::nghttpd, folder.native());
//   ... "https://" + pictures.https_host() + "/a.jpg" ...
//
// nghttpd (nghttp2's server) speaks HTTP/2 alone; nginx offers HTTP/2 and HTTP/1.1 by ALPN.
#pragma once
#include <string>
#include <sys/types.h>

// A port of 127.0.0.1 that no one listens on now; whether one listens on the port.
int free_loopback_port();
bool loopback_port_listening(int port);

class StaticServer {
public:
    enum Kind { nghttpd, nginx };

    StaticServer(Kind kind, const std::string& folder);
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // "127.0.0.1:port".
    std::string https_host() const;
    static const char* name(Kind kind) { return kind == nghttpd ? "nghttpd" : "nginx"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string work_folder_;
};
