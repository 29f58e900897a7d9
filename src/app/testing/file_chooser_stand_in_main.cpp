// Stands in for the desktop's file chooser in the end-to-end window test: a
// private session bus with a file chooser on it that answers every open or
// save request at once with the one file given on the command line, as a
// user picking that file would.
//
//   file_chooser_stand_in <file to answer with> <address file>
//
// Writes the bus address to <address file> once the chooser is on the bus,
// then serves until SIGTERM or SIGINT, and on exit prints the requests it
// answered (with the folder and file name each proposed) and stops the bus.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform-core/dialog/testing/fake_portal.h"
#include "platform-core/process/tool_usage.h"

namespace {

// A file URI for an absolute path: bytes outside the unreserved set and "/"
// are percent-encoded.
std::string file_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[b >> 4]);
      uri.push_back(kHex[b & 0x0F]);
    }
  }
  return uri;
}

}  // namespace

constexpr quillon::ToolUsage kUsage{
    "<absolute file path> <address file>",
    "Puts a file chooser on a private session bus that answers every open or save request with the file\n"
    "given, writes the bus address to <address file>, serves until SIGTERM or SIGINT, and then prints the\n"
    "requests it answered.\n"};

int main(int argc, char** argv) {
  quillon::answer_help(argc, argv, kUsage);
  if (argc < 3) quillon::usage_error(argv[0], kUsage, argc == 1 ? "missing the file path" : "missing the address file");
  if (argc > 3) quillon::usage_error(argv[0], kUsage, quillon::unexpected_argument(argv[3]));
  if (argv[1][0] != '/')
    quillon::usage_error(argv[0], kUsage, std::string("the file path is not absolute: ") + argv[1]);
  quillon::testing::PrivateBus bus;
  if (bus.address().empty()) {
    std::fprintf(stderr, "no private session bus: %s\n", bus.error().c_str());
    return 1;
  }
  // Blocked after the bus daemon started (it must not inherit the mask, or
  // it would ignore the stop at the end) and before the chooser's thread
  // starts, so that every thread leaves them to sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  quillon::testing::FakePortal chooser(bus.address());
  if (!chooser.ok()) {
    std::fprintf(stderr, "the file chooser could not join the bus\n");
    return 1;
  }
  chooser.set_script(quillon::testing::FakePortal::Script::Answer);
  chooser.set_response(0, {file_uri(argv[1])});

  // Written whole under another name first: the reader never sees half an address.
  const std::string address_file = argv[2];
  {
    std::ofstream out(address_file + ".part");
    out << bus.address() << '\n';
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", address_file.c_str());
      return 1;
    }
  }
  std::filesystem::rename(address_file + ".part", address_file);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  for (const quillon::testing::FakePortalCall& call : chooser.calls()) {
    std::printf("answered %s \"%s\" in \"%s\" named \"%s\"\n", call.method.c_str(), call.title.c_str(),
                call.current_folder.value_or("").c_str(), call.current_name.value_or("").c_str());
  }
  return 0;
}
