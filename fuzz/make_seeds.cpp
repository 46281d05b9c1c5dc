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
      {"csv_read_fuzz",
       [] {
         return Seeds{
             "id,#a,x,#b,!,#c\n#1,10,99,20\n#2,11,98,21\n",
             "h,#a,#b\r\n\r\n;note\r\n#1, -12x,abc\r\n#2,2147483648,\r\n!\r\n#3,1,2\r\n",
             "h,#a,#b\n#3,5\n#4,\x82,6,\n#5,x\x82\n",
             std::string("h,#a\n#1,5\0,6\n", 13),
             "h,!,#a\n#1,2\n",
             "id\n#1\n",
         };
       }},
      {"path_name_fuzz",
       [] {
         return Seeds{
             "Song\\AB01\\song",
             "..\\x",
             "a\\..\\..\\b",
             "C:\\x",
             "/abs/x",
             "\x95\x5c\\\x83\x5c.txt",
             "\x81\\..",
             "\x85\x40",
             "\xe8\xa1\xa8\xe7\xa4\xba/\xe2\x80\x96.txt",
             std::string("a\0b", 3),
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
