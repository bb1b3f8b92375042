# Compiler settings every Tormalin target links to (PRIVATE), instead of
# global compile options.
option(TORMALIN_WERROR "Treat compiler warnings as errors" OFF)
option(TORMALIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(tormalin_options INTERFACE)
target_compile_features(tormalin_options INTERFACE cxx_std_20)
target_compile_options(tormalin_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(TORMALIN_WERROR)
  target_compile_options(tormalin_options INTERFACE -Werror)
endif()
if(TORMALIN_SANITIZE)
  # vptr is left out: it misreads objects of Qt's own classes (typeinfo in
  # Qt's shared libraries) as of the wrong type.
  target_compile_options(tormalin_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(tormalin_options INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# The version, written once in project(): src/Version.h in the build tree.
configure_file(${PROJECT_SOURCE_DIR}/src/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
target_include_directories(tormalin_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
