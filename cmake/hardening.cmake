# The hardening Debian builds its packages with (dpkg-buildflags' defaults): stack protector and
# clash protection, fortified library calls where the optimizer runs, read-only relocations bound
# at start. Sanitizer and fuzzing builds bring their own instrumentation instead.
if(WIN32 OR QUORVEL_SANITIZE OR QUORVEL_TSAN OR QUORVEL_FUZZ)
  return()
endif()
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat
                    -Werror=format-security
                    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
