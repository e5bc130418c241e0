# Third-party libraries, all from Debian: installed packages for the native build,
# sources fetched by scripts/setup.sh into .deps/ for the Windows build.
set(LV_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps)

if(WIN32)
  foreach(dep pugixml/src/pugixml.cpp cpp-httplib/httplib.h)
    if(NOT EXISTS ${LV_DEPS_DIR}/${dep})
      message(FATAL_ERROR "${LV_DEPS_DIR}/${dep} is missing: run scripts/setup.sh")
    endif()
  endforeach()
  add_library(lv_pugixml STATIC ${LV_DEPS_DIR}/pugixml/src/pugixml.cpp)
  target_include_directories(lv_pugixml SYSTEM PUBLIC ${LV_DEPS_DIR}/pugixml/src)

  add_library(lv_httplib INTERFACE)
  target_include_directories(lv_httplib SYSTEM INTERFACE ${LV_DEPS_DIR}/cpp-httplib)
  target_link_libraries(lv_httplib INTERFACE ws2_32 crypt32)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(lv_gtest INTERFACE)
  target_link_libraries(lv_gtest INTERFACE gmock gtest)
else()
  find_package(pugixml 1.13 REQUIRED)
  add_library(lv_pugixml INTERFACE)
  target_link_libraries(lv_pugixml INTERFACE pugixml::shared)

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(lv_httplib INTERFACE)
  target_link_libraries(lv_httplib INTERFACE PkgConfig::HTTPLIB)

  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

  find_package(Threads REQUIRED)
  find_package(GTest REQUIRED)
  add_library(lv_gtest INTERFACE)
  target_link_libraries(lv_gtest INTERFACE GTest::gmock GTest::gtest)

  find_package(benchmark REQUIRED)

  # The manager's window on Linux.
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
