// MPEG layer III sound (format tag 0x55) through libmpg123. The program
// installs it once at start-up, beside the converters that are always
// there.
#pragma once

namespace plat {

// Registers the MPEG layer III converter for tag 0x55. Repeating it does
// no harm.
void InstallMpg123Converter();

}  // namespace plat
