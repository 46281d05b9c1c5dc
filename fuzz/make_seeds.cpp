// Writes the seed corpus of every fuzz target: make_seeds <dir> creates
// <dir>/<target>/<n> files. Seeds come from golden vectors and our own
// encoders, so the corpus follows the code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Seeds = std::vector<std::string>;

struct Target {
  const char* name;
  std::function<Seeds()> make;
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"stringlist_load_fuzz",
       [] {
         return Seeds{
             "one\r\ntwo\r\n",
             "a\nb\rc\r\nd\n\r",
             "\r\n\r\n\n\r\r",
             std::string("head\r\n\0tail\r\n", 14),
             "\x83\x41\x95\x5c\r\n\x82\xa0,#1,!\n",
             "no final break",
         };
       }},
  };
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const Target& t : Targets()) {
    const std::filesystem::path dir = root / t.name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& seed : t.make()) {
      std::ofstream out(dir / std::to_string(n++), std::ios::binary);
      out.write(seed.data(), std::streamsize(seed.size()));
    }
  }
  return 0;
}
