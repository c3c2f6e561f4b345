// The program's version, as the About box and `tackvelle --version` show it.
#pragma once

namespace qx::app {

inline constexpr char kVersion[] = "1.03";

}  // namespace qx::app
