# Ticket export: GIF files through giflib, H.264 MP4 through FFmpeg's libraries (libavcodec
# encodes with libx264).
find_package(GIF 5 REQUIRED)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_link_libraries(bw_core PUBLIC GIF::GIF PkgConfig::LIBAV)
