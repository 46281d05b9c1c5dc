// The replies of the test ranking server: well-formed ones built from body
// lines, and a table of canned faulty ones, one per fault the client must
// refuse or read. Plain bytes and no TLS, so the fuzz seed maker shares
// them with the server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zotest {

// The status line and headers every good reply starts with.
inline constexpr std::string_view kOkHead = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// A good reply: the head, the body lines and "OK:" with their count, all
// ended by CR LF.
inline std::string OkReply(const std::vector<std::string>& body) {
  std::string reply(kOkHead);
  for (const std::string& line : body) reply += line + "\r\n";
  reply += "OK:" + std::to_string(body.size()) + "\r\n";
  return reply;
}

// A reply that fails with the server's code.
inline std::string ErrorReply(std::string_view code) {
  return std::string(kOkHead) + "ERROR:" + std::string(code) + "\r\n";
}

struct TFaultReply {
  const char* name;
  std::string_view bytes;
  int want;  // what the reply check gives
};

// Replies that the reply check refuses or reads in a way worth a test.
inline constexpr TFaultReply kFaultReplies[] = {
    {"status without OK", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nOK:0\r\n", -1},
    {"OK:2 over 3 lines", "HTTP/1.0 200 OK\r\n\r\nS001,a\r\nS002,b\r\nS003,c\r\nOK:2\r\n", -1},
    {"ERROR:7", "HTTP/1.0 200 OK\r\n\r\nERROR:7\r\n", 7},
    {"ERROR:0", "HTTP/1.0 200 OK\r\n\r\nERROR:0\r\n", -1},
    {"ERROR:x", "HTTP/1.0 200 OK\r\n\r\nERROR:x\r\n", -1},
    {"bare OK:", "HTTP/1.0 200 OK\r\n\r\nOK:\r\n", -1},
    {"cut before the last line", "HTTP/1.0 200 OK\r\n\r\nS001,a\r\nS002,b\r\n", -1},
    {"bare CR", "HTTP/1.0 200 OK\rServer: t\r\rS001,a\rS002,b\rOK:2\r", 0},
    {"bare LF", "HTTP/1.0 200 OK\nServer: t\n\nS001,a\nS002,b\nOK:2\n", 0},
    {"empty body lines", "HTTP/1.0 200 OK\r\n\r\n\r\nS001,a\r\n\r\nOK:3\r\n", 0},
    {"upload first line of 7", "HTTP/1.0 200 OK\r\n\r\nRANKIS:\r\nOK:1\r\n", 0},
};

}  // namespace zotest
