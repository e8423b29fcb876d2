#pragma once
// The pictures of an exported ticket as a viewer decodes them: a GIF's frames and an MP4's,
// B, G, R, A.
#include <gif_lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/picture.h"

namespace bw::test {

inline std::optional<BgraPicture> gif_picture(GifFileType* gif, int index) {
  if (index >= gif->ImageCount) return std::nullopt;
  const SavedImage& image = gif->SavedImages[index];
  BgraPicture p;
  p.width = uint32_t(gif->SWidth);
  p.height = uint32_t(gif->SHeight);
  p.pixels.resize(size_t{p.width} * p.height * 4);
  for (size_t i = 0; i < size_t{p.width} * p.height; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[image.RasterBits[i]];
    p.pixels[i * 4] = c.Blue;
    p.pixels[i * 4 + 1] = c.Green;
    p.pixels[i * 4 + 2] = c.Red;
    p.pixels[i * 4 + 3] = 255;
  }
  return p;
}

// The MP4's pictures at the given frame numbers, converted back to B, G, R, A.
inline std::vector<BgraPicture> mp4_pictures(const std::filesystem::path& file, std::vector<int> wanted, int* count) {
  std::vector<BgraPicture> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  const AVCodecParameters* par = format->streams[0]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(dec, par);
  avcodec_open2(dec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  *count = 0;
  const auto take = [&] {
    while (avcodec_receive_frame(dec, frame) >= 0) {
      if (std::find(wanted.begin(), wanted.end(), *count) != wanted.end()) {
        BgraPicture p;
        p.width = uint32_t(frame->width);
        p.height = uint32_t(frame->height);
        p.pixels.resize(size_t{p.width} * p.height * 4);
        SwsContext* sws =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        uint8_t* dst[1] = {p.pixels.data()};
        const int stride[1] = {int(p.width) * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        sws_freeContext(sws);
        out.push_back(std::move(p));
      }
      ++*count;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    avcodec_send_packet(dec, packet);
    av_packet_unref(packet);
    take();
  }
  avcodec_send_packet(dec, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  avformat_close_input(&format);
  return out;
}

// The first picture of the GIF at `file`.
inline std::optional<BgraPicture> first_gif_picture(const std::filesystem::path& file) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &err);
  if (!gif) return std::nullopt;
  std::optional<BgraPicture> out;
  if (DGifSlurp(gif) == GIF_OK) out = gif_picture(gif, 0);
  DGifCloseFile(gif, &err);
  return out;
}

}  // namespace bw::test
