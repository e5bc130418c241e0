# One definition of the version block every program carries. lv_version_resource() writes a
# resource script from it; the Windows build links that into the executable as its version
# resource, the Linux build compiles the same script with windres and places the resulting
# block, byte for byte, in the ELF section .lv_version, where platform/posix reads it back.
set(LV_PRODUCT_NAME "Lorvane")
set(LV_COMPANY_NAME "Lorvane Library Systems Pty Ltd")
set(LV_COPYRIGHT "Copyright © 2024 Lorvane Library Systems Pty Ltd")
set(LV_VERSION "" CACHE STRING
    "Version stamped into the programs as major.minor.release.build; empty takes the project's version")

if(WIN32)
  enable_language(RC)
  set(LV_WINDRES ${CMAKE_RC_COMPILER})
else()
  enable_language(ASM)
  find_program(LV_WINDRES NAMES x86_64-w64-mingw32-windres windres
               DOC "windres, which compiles the version block for the Linux build too")
  if(NOT LV_WINDRES)
    message(FATAL_ERROR "windres is missing (package binutils-mingw-w64-x86-64): run scripts/setup.sh")
  endif()
endif()

# Text for a string literal of a resource script: backslashes and double quotes escaped.
function(lv_rc_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# lv_version_resource(<target> DESCRIPTION <text> MODULE_TYPE <text> INTERNAL_NAME <text>
#                     [VERSION <a.b.c.d>] [LIBRARY])
# Gives the executable (or, with LIBRARY, the shared library) its version block.
function(lv_version_resource target)
  cmake_parse_arguments(V "LIBRARY" "DESCRIPTION;MODULE_TYPE;INTERNAL_NAME;VERSION" "" ${ARGN})
  foreach(required DESCRIPTION MODULE_TYPE INTERNAL_NAME)
    if(NOT DEFINED V_${required})
      message(FATAL_ERROR "lv_version_resource(${target}): ${required} is missing")
    endif()
  endforeach()
  if(NOT V_VERSION)
    set(V_VERSION "${LV_VERSION}")
  endif()
  if(NOT V_VERSION)
    set(V_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT V_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "lv_version_resource(${target}): version '${V_VERSION}' is not major.minor.release.build")
  endif()
  foreach(i 1 2 3 4)
    if(CMAKE_MATCH_${i} GREATER 65535)
      message(FATAL_ERROR "lv_version_resource(${target}): each part of '${V_VERSION}' must be at most 65535")
    endif()
  endforeach()

  set(LV_RC_TARGET ${target})
  set(LV_RC_VERSION "${V_VERSION}")
  string(REPLACE "." "," LV_RC_VERSION_COMMAS "${V_VERSION}")
  if(V_LIBRARY)
    set(LV_RC_FILE_TYPE "0x2L")  # VFT_DLL
  else()
    set(LV_RC_FILE_TYPE "0x1L")  # VFT_APP
  endif()
  lv_rc_quote(LV_RC_COMPANY "${LV_COMPANY_NAME}")
  lv_rc_quote(LV_RC_COPYRIGHT "${LV_COPYRIGHT}")
  lv_rc_quote(LV_RC_PRODUCT "${LV_PRODUCT_NAME}")
  lv_rc_quote(LV_RC_DESCRIPTION "${V_DESCRIPTION}")
  lv_rc_quote(LV_RC_INTERNAL_NAME "${V_INTERNAL_NAME}")
  lv_rc_quote(LV_RC_MODULE_TYPE "${V_MODULE_TYPE}")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  set(rc ${dir}/${target}.rc)
  configure_file(${LV_VERSION_CMAKE_DIR}/VersionInfo.rc.in ${rc} @ONLY)

  # The compiled block on its own (a .res file) is what the Linux build embeds; the Windows build
  # makes it too, so a test can compare it with what the system reads from the executable.
  set(res ${dir}/${target}.res)
  add_custom_command(OUTPUT ${res}
    # The script includes nothing, so the build's own C compiler can preprocess it.
    COMMAND ${LV_WINDRES} --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED -O res -i ${rc} -o ${res}
    DEPENDS ${rc}
    COMMENT "Compiling the version block of ${target}"
    VERBATIM)
  set_target_properties(${target} PROPERTIES LV_VERSION_RES ${res})

  if(WIN32)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${res})
  else()
    set(asm ${dir}/${target}.version.S)
    add_custom_command(OUTPUT ${asm}
      COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${asm} -P ${LV_VERSION_CMAKE_DIR}/VersionSection.cmake
      DEPENDS ${res} ${LV_VERSION_CMAKE_DIR}/VersionSection.cmake
      VERBATIM)
    target_sources(${target} PRIVATE ${asm})
  endif()
endfunction()

set(LV_VERSION_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
