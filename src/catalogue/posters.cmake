# The poster loader's pure parts: the image stage (decode, convert, resize)
# and the request queue. They use no Qt Gui or Widgets.
find_package(JPEG REQUIRED GLOBAL)
find_package(GIF REQUIRED GLOBAL)
pkg_check_modules(POSTER_CODECS REQUIRED IMPORTED_TARGET GLOBAL spng libwebp zimg libdeflate)

add_library(nuvelta_posters STATIC
  ${CMAKE_CURRENT_LIST_DIR}/poster_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_budget.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_decoded.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_decoders.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_gif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_image.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_queue.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_webp.cpp
)
target_include_directories(nuvelta_posters PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(nuvelta_posters
  PUBLIC Qt6::Core
  PRIVATE JPEG::JPEG GIF::GIF PkgConfig::POSTER_CODECS nuvelta_warnings)

# The download goes through the core's HTTP client; the glue on the UI
# thread (poster_loader.cpp) belongs to nuvelta_catalogue.
target_sources(nuvelta_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/poster_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_download.h
  ${CMAKE_CURRENT_LIST_DIR}/poster_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poster_pixels.h
)
target_link_libraries(nuvelta_core PUBLIC nuvelta_posters)
