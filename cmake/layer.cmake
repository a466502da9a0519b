# vellaro_layer(NAME DEPS...): one static library per source folder, made of
# every .cpp in it except main.cpp. The program links every layer declared.
set(VELLARO_PROGRAM_LIBS "" CACHE INTERNAL "")
function(vellaro_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # a layer with no sources yet; the glob re-runs CMake when one arrives
  endif()
  add_library(vellaro_${name} STATIC ${sources})
  target_include_directories(vellaro_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vellaro_${name} PUBLIC ${ARGN})
  set(VELLARO_PROGRAM_LIBS ${VELLARO_PROGRAM_LIBS} vellaro_${name} CACHE INTERNAL "")
endfunction()

# vellaro_tests(LAYER LIBS...): every tests/LAYER/*_test.cpp is one test program
# linked with the layer and GoogleTest; other .cpp files in the folder are
# shared test support linked into each of them.
function(vellaro_tests layer)
  find_package(GTest REQUIRED)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  set(support ${all})
  if(tests)
    list(REMOVE_ITEM support ${tests})
  endif()
  if(support)
    add_library(vellaro_${layer}_testsupport STATIC ${support})
    target_link_libraries(vellaro_${layer}_testsupport PUBLIC vellaro_${layer} ${ARGN} GTest::gtest)
    set(extra vellaro_${layer}_testsupport)
  endif()
  if(TARGET Qt6::Test)
    list(APPEND extra Qt6::Test)
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${extra} vellaro_${layer} ${ARGN} GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Hong_Kong;ASAN_OPTIONS=detect_leaks=1"
      TIMEOUT 600)
  endforeach()
endfunction()
