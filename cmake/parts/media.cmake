# Ticket export: GIF files through giflib, H.264 MP4 through FFmpeg's libraries (libavcodec
# encodes with libx264). The encoders open the libraries by their sonames at the first export, so a
# program that never exports never maps them; bw_core links them for the tests, which read the
# files back with them.
find_package(GIF 5 REQUIRED)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_link_libraries(bw_core PUBLIC GIF::GIF PkgConfig::LIBAV)
bw_soname(bw_gif_soname ${GIF_LIBRARY})
bw_pkg_soname(bw_avformat_soname LIBAV_LINK_LIBRARIES libavformat)
bw_pkg_soname(bw_swscale_soname LIBAV_LINK_LIBRARIES libswscale)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/theater_stats/ticket_encoder_gif.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_GIF_SONAME="${bw_gif_soname}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/theater_stats/ticket_encoder_mp4.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_AVFORMAT_SONAME="${bw_avformat_soname}"
  BW_SWSCALE_SONAME="${bw_swscale_soname}")
