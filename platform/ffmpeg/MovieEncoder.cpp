// The small movie encoder: libavcodec's own MPEG-1 video (or MPEG-4 part
// 2) and MP2 encoders into libavformat's MPEG program stream muxer, all
// with their bit-exact flags, writing into memory. Pictures and sound are
// interleaved by time: before each picture, the sound up to its time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "plat/FfmpegMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace plat {
namespace {

// Builds an MPEG program stream in memory from one picture per frame and an optional made-up sound
// track, with every FFmpeg stage set bit-exact and single-threaded. EncodeMovie wraps one
// Encoder::Run, which checks the options, opens the muxer over an AVIO context whose WriteOut and
// SeekOut write and move within the caller's byte vector, then opens the encoders and writes the
// header. Before each picture, WriteSoundUpTo writes the sound up to that picture's time; the
// picture is then drawn in RGB, converted to YUV 4:2:0 and passed to Send, which drains packets
// into the interleaving muxer. The sound may change channels and rate once, at switchAt_, by
// flushing and reopening the MP2 encoder; at the end both encoders are flushed and the trailer is
// written.
constexpr int kSampleRate = 44100;
// The AVIO buffer size; the destructor frees the buffer through io_->buffer, since AVIO may
// replace the buffer it was given.
constexpr int kEncoderIoBufferBytes = 32768;
// Upper bound on width and height, checked in Run.
constexpr int kEncoderMaxSide = 4096;
constexpr double kTwoPi = 6.283185307179586;

// Digits five cells wide and seven high, one row a byte, the high bit
// leftmost of five.
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// Moving colour bars, the picture's number in large block digits on top.
void DrawBars(int index, int width, int height, uint8_t* rgb, int pitch) {
  static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  // Never below 1, so pictures narrower than 8 pixels do not divide by zero.
  const int barWidth = std::max(1, width / 8);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgb + ptrdiff_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      // The bars move two pixels left per picture: with width 80 (bars 10 wide) and index 3, x 0
      // gives (0+6)/10 = 0 (white) and x 4 gives 10/10 = 1 (yellow).
      const uint8_t* c = kBars[((x + index * 2) / barWidth) % 8];
      std::memcpy(row + x * 3, c, 3);
    }
  }
  const std::string number = std::to_string(index);
  // Each digit takes 6 cells (5 plus a gap), with a cell of margin on each side, and 9 cells of
  // height: for index 42 at 320x240, min(320/14, 240/9) = min(22, 26) = 22.
  const int cell = std::max(1, std::min(width / (int(number.size()) * 6 + 2), height / 9));
  for (size_t d = 0; d < number.size(); ++d) {
    // Run numbers pictures from 0 upward, so the string holds only digits.
    const uint8_t* glyph = kDigits[number[d] - '0'];
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx) {
        // Mask 0x10 is the glyph's leftmost column, shifted right once per column.
        if (!(glyph[gy] & (0x10 >> gx))) continue;
        // Glyph row gy fills cell rows gy+1, leaving one cell of margin on top; the x and y limits
        // clip digits that run past the picture.
        for (int y = cell * (gy + 1); y < cell * (gy + 2) && y < height; ++y)
          for (int x = cell * (int(d) * 6 + gx + 1); x < cell * (int(d) * 6 + gx + 2) && x < width; ++x)
            std::memset(rgb + ptrdiff_t(y) * pitch + x * 3, 0x80, 3);
      }
  }
}

// The sound at sample i of a sound at rate Hz: a 440 Hz tone, and a click
// in the first millisecond of each second.
int16_t SoundAt(int64_t i, int rate) {
  // The click covers the first rate/1000 samples of each second (44 at 44100) as a square wave
  // that flips every 8 samples between ±24000.
  if (i % rate < rate / 1000) return (i / 8) % 2 ? 24000 : -24000;
  return int16_t(std::lround(8000 * std::sin(kTwoPi * 440.0 * double(i) / rate)));
}

// The write position and the target vector the AVIO callbacks share.
struct Output {
  std::vector<uint8_t>* bytes = nullptr;
  int64_t at = 0;
};

// Writes at the current position, growing the vector only when the write passes its end, so a
// rewrite after a backward seek overwrites in place; the whole size is always reported as written.
int WriteOut(void* opaque, uint8_t* buf, int size) {
  auto* out = static_cast<Output*>(opaque);
  const size_t end = size_t(out->at) + size_t(size);
  if (out->bytes->size() < end) out->bytes->resize(end);
  std::memcpy(out->bytes->data() + out->at, buf, size_t(size));
  out->at = int64_t(end);
  return size;
}

// AVSEEK_SIZE returns the vector's size without moving; a seek past the end is allowed, and the
// next write resizes the vector, zero-filling the gap.
int64_t SeekOut(void* opaque, int64_t offset, int whence) {
  auto* out = static_cast<Output*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return int64_t(out->bytes->size());
    case SEEK_SET: break;
    case SEEK_CUR: offset += out->at; break;
    case SEEK_END: offset += int64_t(out->bytes->size()); break;
    default: return AVERROR(EINVAL);
  }
  // A negative target is refused and the position stays where it was.
  if (offset < 0) return AVERROR(EINVAL);
  out->at = offset;
  return offset;
}

// Owns every FFmpeg object of one encode; the destructor releases whatever exists, so Run can
// return at any failure without cleaning up.
class Encoder {
 public:
  ~Encoder() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    // Freeing the format context does not close its custom pb, so the AVIO context and its buffer
    // are freed separately.
    if (format_) avformat_free_context(format_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  // Returns false on failure, sometimes with error left empty; EncodeMovie then supplies a generic
  // message.
  bool Run(const MovieEncodeOptions& o, std::vector<uint8_t>& bytes, std::string& error);

 private:
  AVCodecContext* OpenVideo(const MovieEncodeOptions& o);
  AVCodecContext* OpenAudio(int channels, int rate);
  bool MakeSoundFrame();
  bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
  bool SwitchSound(int channels, int rate);
  int64_t SoundPosition() const;
  bool WriteSoundUpTo(int64_t sample);

  Output out_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  // The sound in parts: the current one began at partStart_ (in samples
  // at kSampleRate) and has partWritten_ samples of its own rate.
  int64_t partStart_ = 0;
  int64_t partWritten_ = 0;
  // Length of the whole sound in samples at kSampleRate; frame samples at or past it are written
  // as silence.
  int64_t soundTotal_ = 0;
  // When the one sound switch happens, in samples at kSampleRate; 0 means never, and switched_
  // keeps it to one.
  int64_t switchAt_ = 0;
  int channelsAfter_ = 2;
  int rateAfter_ = kSampleRate;
  bool switched_ = false;
};

// Needs format_ already allocated, since it sets the muxer's packet size and reads its flags;
// returns null when no encoder exists or opening fails.
AVCodecContext* Encoder::OpenVideo(const MovieEncodeOptions& o) {
  const AVCodec* codec = avcodec_find_encoder(o.mpeg4Video ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_MPEG1VIDEO);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->width = o.width;
  c->height = o.height;
  c->time_base = AVRational{1, o.fps};
  c->framerate = AVRational{o.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // A GOP size of 0 makes every picture an intra picture.
  c->gop_size = o.intraOnly ? 0 : 12;
  c->max_b_frames = 0;
  // A constant rate, padded where a picture needs less, and packs no
  // larger than a picture: each picture then reaches the file beside the
  // sound of its time, however little it holds.
  c->bit_rate = int64_t(o.width) * o.height * o.fps * 2;
  c->rc_min_rate = c->rc_max_rate = c->bit_rate;
  // A rate buffer of two pictures' worth of bits, capped to fit an int.
  c->rc_buffer_size = int(std::min<int64_t>(c->bit_rate / o.fps * 2, INT32_MAX));
  // One picture's bytes, clamped to 256..2048: 3,840,000 / 8 / 25 = 19,200, so 2048.
  format_->packet_size = unsigned(std::clamp<int64_t>(c->bit_rate / 8 / o.fps, 256, 2048));
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  c->thread_count = 1;
  // Rates like 10 or 15 a second are MPEG-1's unofficial ones.
  c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // On failure avcodec_free_context sets c to null, so null is returned.
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

AVCodecContext* Encoder::OpenAudio(int channels, int rate) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  // 64 kb/s below 32 kHz, 128 kb/s otherwise.
  c->bit_rate = rate < 32000 ? 64000 : 128000;
  c->time_base = AVRational{1, rate};
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  c->thread_count = 1;
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

// A null frame flushes the encoder; EAGAIN (needs more input) and EOF (fully drained) both end the
// loop as success, and every packet received before that is rescaled to the stream's time base and
// handed to the muxer.
bool Encoder::Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  for (;;) {
    const int got = avcodec_receive_packet(codec, packet_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    if (av_interleaved_write_frame(format_, packet_) < 0) return false;
  }
}

// The frame the current sound encoder takes, interleaved S16.
bool Encoder::MakeSoundFrame() {
  // Reallocated because the sample count, rate and channel layout follow the current encoder.
  av_frame_free(&sound_);
  sound_ = av_frame_alloc();
  if (!sound_) return false;
  sound_->format = AV_SAMPLE_FMT_S16;
  sound_->nb_samples = audio_->frame_size;
  sound_->sample_rate = audio_->sample_rate;
  return av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout) >= 0 && av_frame_get_buffer(sound_, 0) >= 0;
}

// Ends the current sound part and starts the next with its own encoder.
bool Encoder::SwitchSound(int channels, int rate) {
  // The old encoder is flushed so its last packets reach the file, and the position is read before
  // freeing it because SoundPosition reads audio_'s rate.
  if (!Send(audio_, audioStream_, nullptr)) return false;
  const int64_t at = SoundPosition();
  avcodec_free_context(&audio_);
  audio_ = OpenAudio(channels, rate);
  if (!audio_ || !MakeSoundFrame()) return false;
  // The new part starts where the old one ended, which may lie past switchAt_ since the old part
  // wrote whole frames.
  partStart_ = at;
  partWritten_ = 0;
  return true;
}

// Where the sound written so far ends, in samples at kSampleRate.
int64_t Encoder::SoundPosition() const {
  // Integer conversion to kSampleRate: 1152 samples at 22050 Hz become 1152 * 44100 / 22050 =
  // 2304.
  return partStart_ + partWritten_ * kSampleRate / audio_->sample_rate;
}

// Writes whole frames until the position reaches min(sample, soundTotal_), so it can pass the
// target by up to one frame; without sound it does nothing.
bool Encoder::WriteSoundUpTo(int64_t sample) {
  if (!audio_) return true;
  while (SoundPosition() < std::min(sample, soundTotal_)) {
    // The switch is tested only at frame boundaries, so it happens at the first boundary at or
    // after switchAt_.
    if (!switched_ && switchAt_ > 0 && SoundPosition() >= switchAt_) {
      switched_ = true;
      if (!SwitchSound(channelsAfter_, rateAfter_)) return false;
    }
    const int rate = audio_->sample_rate;
    const int channels = audio_->ch_layout.nb_channels;
    const int size = audio_->frame_size;
    if (av_frame_make_writable(sound_) < 0) return false;
    auto* data = reinterpret_cast<int16_t*>(sound_->data[0]);
    // The part's first sample, at its own rate.
    const int64_t first = partStart_ * rate / kSampleRate;
    const int64_t end = soundTotal_ * rate / kSampleRate;
    for (int i = 0; i < size; ++i) {
      const int64_t at = first + partWritten_ + i;
      const int16_t v = at < end ? SoundAt(at, rate) : 0;
      // Every channel receives the same sample.
      for (int c = 0; c < channels; ++c) data[channels * i + c] = v;
    }
    sound_->pts = first + partWritten_;
    if (!Send(audio_, audioStream_, sound_)) return false;
    partWritten_ += size;
  }
  return true;
}

bool Encoder::Run(const MovieEncodeOptions& o, std::vector<uint8_t>& bytes, std::string& error) {
  // Width and height must be even for 4:2:0 chroma; !(seconds > 0) also rejects NaN.
  if (o.width < 2 || o.height < 2 || o.width > kEncoderMaxSide || o.height > kEncoderMaxSide || o.width % 2 || o.height % 2 ||
      o.fps < 1 || o.fps > 60 || !(o.seconds > 0) || o.seconds > 3600) {
    error = "bad options";
    return false;
  }
  // The muxer's output lands straight in the caller's vector, emptied first.
  bytes.clear();
  out_.bytes = &bytes;
  if (avformat_alloc_output_context2(&format_, nullptr, "mpeg", nullptr) < 0 || !format_) {
    error = "no MPEG muxer";
    return false;
  }
  format_->flags |= AVFMT_FLAG_BITEXACT;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kEncoderIoBufferBytes));
  if (!buffer) return false;
  // Writable (flag 1), with no read callback, and &out_ as the opaque pointer both callbacks
  // receive.
  io_ = avio_alloc_context(buffer, kEncoderIoBufferBytes, 1, &out_, nullptr, &WriteOut, &SeekOut);
  if (!io_) {
    av_free(buffer);
    return false;
  }
  format_->pb = io_;

  video_ = OpenVideo(o);
  if (!video_) {
    error = "the video encoder refused";
    return false;
  }
  videoStream_ = avformat_new_stream(format_, nullptr);
  if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0) return false;
  // The muxer may change this in avformat_write_header, which is why Send rescales each packet's
  // timestamps.
  videoStream_->time_base = video_->time_base;
  if (o.sound) {
    audio_ = OpenAudio(2, kSampleRate);
    if (!audio_) {
      error = "the sound encoder refused";
      return false;
    }
    audioStream_ = avformat_new_stream(format_, nullptr);
    if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0) return false;
    audioStream_->time_base = audio_->time_base;
    if (!MakeSoundFrame()) return false;
    if (o.soundSwitchAt > 0) {
      // The next part's encoder must take its setting.
      AVCodecContext* after = OpenAudio(o.channelsAfter, o.rateAfter);
      const bool takes = after != nullptr;
      avcodec_free_context(&after);
      if (!takes) {
        error = "the sound encoder refused the second part";
        return false;
      }
      // At least 1, because a switchAt_ of 0 disables the switch: 0.00001 s rounds to 0 samples
      // and becomes 1.
      switchAt_ = std::max<int64_t>(1, std::llround(o.soundSwitchAt * kSampleRate));
      channelsAfter_ = o.channelsAfter;
      rateAfter_ = o.rateAfter;
    }
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "fflags", "+bitexact", 0);
  const int header = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (header < 0) {
    error = "the muxer refused";
    return false;
  }

  picture_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!picture_ || !packet_) return false;
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = o.width;
  picture_->height = o.height;
  if (av_frame_get_buffer(picture_, 0) < 0) return false;
  // Same size in and out, so swscale only converts RGB24 to YUV 4:2:0.
  sws_ = sws_getContext(o.width, o.height, AV_PIX_FMT_RGB24, o.width, o.height, AV_PIX_FMT_YUV420P,
                        SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  std::vector<uint8_t> rgb(size_t(o.width) * size_t(o.height) * 3);
  const int pitch = o.width * 3;

  // Rounded and at least one: 0.01 s at 10 per second gives 0.1, rounded to 0, then raised to 1.
  const int frames = std::max(1, int(std::lround(o.seconds * o.fps)));
  soundTotal_ = std::llround(o.seconds * kSampleRate);
  for (int i = 0; i < frames; ++i) {
    // The sound up to picture i's start: at 25 per second, picture 3 needs 3 * 44100 / 25 = 5292
    // samples.
    if (!WriteSoundUpTo(int64_t(i) * kSampleRate / o.fps)) return false;
    if (o.picture)
      o.picture(i, rgb.data(), pitch);
    else
      DrawBars(i, o.width, o.height, rgb.data(), pitch);
    // The encoder may still hold a reference to the last picture's buffer, so the frame is made
    // writable before swscale fills it.
    if (av_frame_make_writable(picture_) < 0) return false;
    const uint8_t* src[1] = {rgb.data()};
    const int srcPitch[1] = {pitch};
    sws_scale(sws_, src, srcPitch, 0, o.height, picture_->data, picture_->linesize);
    picture_->pts = i;
    if (!Send(video_, videoStream_, picture_)) return false;
  }
  // The rest of the sound, then the video and sound flushes, then the trailer.
  if (!WriteSoundUpTo(soundTotal_)) return false;
  if (!Send(video_, videoStream_, nullptr)) return false;
  if (audio_ && !Send(audio_, audioStream_, nullptr)) return false;
  if (av_write_trailer(format_) < 0) return false;
  // Pushes the AVIO buffer's remaining bytes through WriteOut into the vector.
  avio_flush(io_);
  return true;
}

}  // namespace

// Sets FFmpeg's log level to quiet for the whole process, reports any exception as out of memory,
// and clears out on every failure; error may be null.
bool EncodeMovie(const MovieEncodeOptions& options, std::vector<uint8_t>& out, std::string* error) {
  std::string why;
  bool ok = false;
  try {
    av_log_set_level(AV_LOG_QUIET);
    Encoder encoder;
    ok = encoder.Run(options, out, why);
  } catch (...) {
    ok = false;
    why = "out of memory";
  }
  if (!ok) {
    if (why.empty()) why = "the encoder failed";
    out.clear();
  }
  if (error) *error = why;
  return ok;
}

}  // namespace plat
