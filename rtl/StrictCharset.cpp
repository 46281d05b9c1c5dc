// The strict CP932 <-> UTF-8 conversions over iconv: one descriptor per
// call, so any thread may convert.
#include <errno.h>
#include <iconv.h>

#include "rtl/Sysutils.h"

namespace {

bool ConvertStrict(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  std::string result;
  result.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = result.data();
  size_t dstLeft = result.size();
  bool ok = true;
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) continue;
    if (errno != E2BIG) {
      ok = false;  // EILSEQ: no such character; EINVAL: cut off at the end
      break;
    }
    const size_t used = result.size() - dstLeft;
    result.resize(result.size() * 2);
    dst = result.data() + used;
    dstLeft = result.size() - used;
  }
  // Ends any shift state; CP932 and UTF-8 have none, so nothing is written.
  if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) ok = false;
  iconv_close(cd);
  if (!ok) return false;
  result.resize(result.size() - dstLeft);
  out = std::move(result);
  return true;
}

}  // namespace

bool Cp932ToUtf8Strict(std::string_view cp932, std::string& out) { return ConvertStrict("UTF-8", "CP932", cp932, out); }

bool Utf8ToCp932Strict(std::string_view utf8, AnsiString& out) { return ConvertStrict("CP932", "UTF-8", utf8, out); }
