# The browser build (Emscripten; scripts/build-web): the machine, the archive and the show as
# they are, the command-line parser, and the browser host, into starfold.js + starfold.wasm.
# The music plays in the page's own player, so libopenmpt's renderer is left out; no SDL, PNG
# or ffmpeg here. Included by the top CMakeLists.txt when the compiler is Emscripten's.

set(WEB_FLAGS -fexceptions)
add_compile_options(${WEB_FLAGS})
add_link_options(${WEB_FLAGS})

file(GLOB WEB_MACHINE_SOURCES CONFIGURE_DEPENDS src/machine/*.cpp)
file(GLOB WEB_ARCHIVE_SOURCES CONFIGURE_DEPENDS src/archive/*.cpp src/files/*.cpp)
file(GLOB WEB_SHOW_SOURCES CONFIGURE_DEPENDS
  src/globalva.cpp src/driver/*.cpp src/display/*.cpp src/render/*.cpp
  src/effects/*.cpp src/scenes/*.cpp src/music/*.cpp)
list(FILTER WEB_SHOW_SOURCES EXCLUDE REGEX "openmpt_renderer\\.cpp$")
file(GLOB WEB_HOST_SOURCES CONFIGURE_DEPENDS src/hosts/web/*.cpp src/hosts/shared/*.cpp)
# The player's seek targets, key record and checkpoints, shared with the window (they need no SDL).
list(APPEND WEB_HOST_SOURCES src/hosts/player/seek_plan.cpp src/hosts/player/key_timeline.cpp
  src/hosts/player/seek_checkpoints.cpp)
# The run set-up, the command line and the browser's entry (web_main.cpp), less the native
# entry (main.cpp, program.cpp: the window host, the files beside the program, the native
# libraries' versions, window_run.cpp: the window module's loading).
file(GLOB WEB_APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
list(FILTER WEB_APP_SOURCES EXCLUDE REGEX "/(main|program|library_versions|window_run)\\.cpp$")

add_library(sf_web_show STATIC ${WEB_MACHINE_SOURCES} ${WEB_ARCHIVE_SOURCES} ${WEB_SHOW_SOURCES})
target_include_directories(sf_web_show PUBLIC src)

add_executable(starfold_web ${WEB_HOST_SOURCES} ${WEB_APP_SOURCES}
  src/hosts/output/capture_names.cpp)
target_link_libraries(starfold_web PRIVATE sf_web_show)
set_target_properties(starfold_web PROPERTIES OUTPUT_NAME starfold SUFFIX ".js")
target_link_options(starfold_web PRIVATE
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sTOTAL_STACK=1048576
  -sENVIRONMENT=web
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','UTF8ToString']")
