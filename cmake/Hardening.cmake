# The hardening of every build that ships (the release build, its Debian
# packages and the device builds of the agent): what Debian's dpkg-buildflags
# gives a package, so that hardening-check passes on every program and library.
#
#   compile  -fstack-protector-strong -fstack-clash-protection
#            -D_FORTIFY_SOURCE=3 (2 where the compiler lacks
#            __builtin_dynamic_object_size; only with optimisation, as glibc
#            needs it), -fcf-protection on x86, -mbranch-protection=standard on
#            arm64
#   link     -Wl,-z,relro,-z,now; position-independent executables (-pie)
#
# VISTREL_HARDENING (ON) turns it off for the sanitizer and fuzz builds, whose
# run-time libraries bring checks of their own (FORTIFY's wrappers would hide
# calls from AddressSanitizer). Included before any target is made.
option(VISTREL_HARDENING "Build with stack protection, FORTIFY, full RELRO and PIE" ON)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

if(NOT VISTREL_HARDENING)
  return()
endif()

# PIE: CMAKE_POSITION_INDEPENDENT_CODE (set by the top level) gives -fPIE,
# and with policy CMP0083 -pie at the link, once the linker is known to take
# it.
check_pie_supported(LANGUAGES C CXX)

set(vistrel_hardening_flags -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "VISTREL_HAS${flag}" variable)
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    list(APPEND vistrel_hardening_flags ${flag})
  endif()
endforeach()
add_compile_options(${vistrel_hardening_flags})

# FORTIFY level 3 checks the sizes known only at run time; it needs the
# compiler's dynamic object size (GCC 12, clang 16).
check_cxx_source_compiles(
  "#include <cstddef>
   std::size_t size(char* p) { return __builtin_dynamic_object_size(p, 0); }
   int main() { char b[4]; return static_cast<int>(size(b)); }"
  VISTREL_HAS_DYNAMIC_OBJECT_SIZE)
if(VISTREL_HAS_DYNAMIC_OBJECT_SIZE)
  set(VISTREL_FORTIFY_LEVEL 3)
else()
  set(VISTREL_FORTIFY_LEVEL 2)
endif()
# glibc warns, and checks nothing, without optimisation: not in Debug.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${VISTREL_FORTIFY_LEVEL}>")

add_link_options(LINKER:-z,relro LINKER:-z,now)
