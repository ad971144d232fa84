# Parts of the program that need a library the system may lack, each chosen with a setting
# NAME=ON|OFF|AUTO:
#   AUTO (the default)  built where the library is found; a STATUS line says which way it went
#   ON                  the library must be there: configuring fails, saying what is missing
#   OFF                 built without, and the library is not looked for
# A package build and CI say ON, so that a package never loses a part because a library was
# missing on the machine that built it.
#
#   quorvel_feature_option(NAME "what it builds")
#       declares the setting; afterwards NAME holds ON, OFF or AUTO (CMake's other spellings of
#       true and false, such as YES or 0, count as ON and OFF; anything else fails).
#   quorvel_feature_result(NAME FOUND "the library" "where it comes from" "what it builds"
#                          OUT_VARIABLE)
#       after the caller has looked for the library (unless NAME is OFF): OUT_VARIABLE becomes
#       TRUE when the part is built, FALSE when not; ON without the library fails.

function(quorvel_feature_option name doc)
  set(${name} AUTO CACHE STRING "${doc}: ON, OFF or AUTO (built where its library is found)")
  set_property(CACHE ${name} PROPERTY STRINGS ON OFF AUTO)
  string(TOUPPER "${${name}}" value)
  if(value STREQUAL "AUTO")
    set(mode AUTO)
  elseif(value MATCHES "^(ON|YES|Y|TRUE|1)$")
    set(mode ON)
  elseif(value MATCHES "^(OFF|NO|N|FALSE|0)$")
    set(mode OFF)
  else()
    message(FATAL_ERROR "${name} is \"${${name}}\": it must be ON, OFF or AUTO (${doc}).")
  endif()
  set(${name} ${mode} PARENT_SCOPE)
endfunction()

function(quorvel_feature_result name found library source what out)
  if("${${name}}" STREQUAL "OFF")
    message(STATUS "${name}=OFF: Quorvel is built without ${what}")
    set(${out} FALSE PARENT_SCOPE)
  elseif(found)
    message(STATUS "${name}=${${name}}: ${library} found: Quorvel is built with ${what}")
    set(${out} TRUE PARENT_SCOPE)
  elseif("${${name}}" STREQUAL "ON")
    message(FATAL_ERROR
            "${name}=ON, but ${library} was not found, so Quorvel cannot be built with ${what}. "
            "It comes from ${source}. Install it, or configure with -D${name}=OFF to build "
            "without it.")
  else()
    message(STATUS "${name}=AUTO: ${library} not found: Quorvel is built WITHOUT ${what} "
                   "(-D${name}=ON makes this an error)")
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
