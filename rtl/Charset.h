// The text encoding of the program: every AnsiString holds CP932 bytes.
// g++ compiles literals to CP932; clang (the fuzz build) keeps them UTF-8.
#pragma once

namespace rtl {

// True when string literals in this build are CP932 bytes.
constexpr bool kLiteralsAreCp932 = sizeof("ア") == 3;

}  // namespace rtl
