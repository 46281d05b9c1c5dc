// The movie decoder over FFmpeg.
//
// What is opened: the file comes only through our own I/O context over the
// caller's source, nested opens are refused, and only the MPEG program
// stream and MPEG video demuxers and the MPEG-1/2 video and MPEG audio
// decoders may run. A movie file can therefore never make the decoder read
// another file or a URL (a playlist or a concat list is simply refused),
// and every stream's codec and size is checked before anything is decoded.
//
// One thread demuxes. Sound is decoded at once into the PcmRing (which the
// caller sizes, a second or so); video packets wait compressed in a queue
// of up to two seconds of stream time and are decoded, scaled and
// converted into a ring of three frames whenever it has room, so a full
// frame ring never starves the sound. The thread waits only when it can
// neither read on (the sound ring or the packet queue is full) nor decode
// a frame; whatever frees room (Poll) or ends the movie wakes it.
//
// Frames: a slot is free, filled (waiting for its time) or shown (chosen
// by Poll, copied at most once). Only the decode thread writes a free
// slot's pixels; the lists move under the lock.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/FfmpegMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {
namespace {

constexpr const char* kFormats = "mpeg,mpegvideo";
constexpr const char* kCodecs = "mpeg1video,mpeg2video,mp1,mp1float,mp2,mp2float,mp3,mp3float";
constexpr int kIoBufferBytes = 32768;
constexpr int kFrameSlots = 3;
constexpr int kMaxSide = 4096;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
constexpr int kMaxChannels = 8;
constexpr int64_t kHnsPerSecond = 10000000;
constexpr int64_t kQueueHns = 2 * kHnsPerSecond;
constexpr size_t kQueuePackets = 1024;  // also a bound for packets without times
constexpr auto kIdleWait = std::chrono::milliseconds(5);
const AVRational kHnsBase{1, int(kHnsPerSecond)};

bool VideoCodecAllowed(AVCodecID id) { return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO; }
bool AudioCodecAllowed(AVCodecID id) {
  return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

AVPixelFormat AvFormat(MoviePixelFormat format) {
  switch (format) {
    case MoviePixelFormat::Bgr0: return AV_PIX_FMT_BGR0;
    case MoviePixelFormat::Bgr24: return AV_PIX_FMT_BGR24;
    case MoviePixelFormat::Rgb565: return AV_PIX_FMT_RGB565LE;
    case MoviePixelFormat::Rgb555: return AV_PIX_FMT_RGB555LE;
  }
  return AV_PIX_FMT_NONE;
}

void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class FfmpegMovie final : public MovieDecoder {
 public:
  ~FfmpegMovie() override { Close(); }

  bool Open(std::unique_ptr<ByteSource> source, MoviePixelFormat format, PcmRing* sound, int width,
            int height) override;
  bool HasSound() const override { return adec_ != nullptr; }
  void SetAudioClock(MovieAudioClock clock) override { audioClock_ = std::move(clock); }
  bool Start(int timeoutMs) override;
  bool Running() const override { return running_; }
  MovieStatus Poll() override;
  bool CopyLatest(const MovieTarget& target) override;
  std::optional<int64_t> TimeHns() override { return timeline_.Now(); }
  bool WaitFrame(int timeoutMs) override;
  bool WaitDecoded(int timeoutMs) override;
  void Stop() override;
  void Close() override;
  std::string Refusal() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return refusal_;
  }

 private:
  struct Slot {
    std::vector<uint8_t> pixels;
    int64_t pts = 0;
  };

  static int ReadIo(void* opaque, uint8_t* buf, int size);
  static int64_t SeekIo(void* opaque, int64_t offset, int whence);
  static int Interrupted(void* opaque);
  static int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

  bool Refuse(const std::string& reason);
  AVCodecContext* OpenDecoder(AVStream* stream);
  void FreeAll();

  void Run();
  void Decode();
  bool ReadPacket();
  bool DecodeSound(const AVPacket* packet);
  bool SetUpConverter(const AVChannelLayout& layout, int rate, int format);
  void DrainConverter();
  size_t GrowPending(size_t frames);
  void AddSilence(int64_t frames);
  void ConvertSound(const AVFrame* frame);
  bool FlushPendingSound();
  bool DecodeVideoStep();
  void ScaleIntoSlot(const AVFrame* frame, int slot);
  int64_t ToHns(int64_t ts, AVRational base) const;
  bool FreeSlotWaiting();
  void Fail(const std::string& reason);
  void WakeToStop();

  // Set by Open, read-only afterwards.
  std::unique_ptr<ByteSource> source_;
  PcmRing* sound_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* vdec_ = nullptr;
  AVCodecContext* adec_ = nullptr;
  int video_ = -1;
  int audio_ = -1;
  AVPixelFormat outFormat_ = AV_PIX_FMT_NONE;
  int outWidth_ = 0;
  int outHeight_ = 0;
  int outBpp_ = 0;
  int64_t originHns_ = 0;
  bool opened_ = false;

  // The decode thread's own (Open sets the converter up first).
  SwsContext* sws_ = nullptr;
  SwrContext* swr_ = nullptr;
  // What swr_ takes: each sound frame of another setting sets it up anew.
  AVChannelLayout swrLayout_{};
  int swrRate_ = 0;
  int swrFormat_ = AV_SAMPLE_FMT_NONE;
  int lastSoundRate_ = 0;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::deque<AVPacket*> videoQueue_;
  std::vector<uint8_t> pendingSound_;
  size_t pendingAt_ = 0;
  bool inputEnded_ = false;
  bool videoFlushSent_ = false;
  bool videoDrained_ = false;
  bool soundDone_ = false;
  int64_t lastVideoHns_ = -1;
  int64_t frameHns_ = 0;

  // Shared, under lock_.
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::array<Slot, kFrameSlots> slots_;
  std::vector<int> free_;
  std::deque<int> filled_;
  int shown_ = -1;
  bool shownCopied_ = true;
  bool videoEnded_ = false;
  bool failed_ = false;
  int framesMade_ = 0;
  uint64_t roomMade_ = 0;  // counts the frees of a slot and the stop, which wake the thread
  std::string refusal_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> firstSoundSeen_{false};
  std::atomic<int64_t> firstSoundHns_{0};

  // The caller's thread.
  std::thread thread_;
  MovieAudioClock audioClock_;
  MovieTimeline timeline_;
  bool started_ = false;
  bool running_ = false;
};

int FfmpegMovie::ReadIo(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<FfmpegMovie*>(opaque);
  if (self->stop_) return AVERROR_EXIT;
  int64_t got = -1;
  try {
    got = self->source_->Read(buf, size);
  } catch (...) {
    got = -1;
  }
  if (got < 0 || got > size) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : int(got);
}

int64_t FfmpegMovie::SeekIo(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<FfmpegMovie*>(opaque);
  try {
    ByteSource& s = *self->source_;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return s.Size() < 0 ? AVERROR(ENOSYS) : s.Size();
      case SEEK_SET: break;
      case SEEK_CUR: offset += s.Position(); break;
      case SEEK_END:
        if (s.Size() < 0) return AVERROR(ENOSYS);
        offset += s.Size();
        break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0 || !s.SeekTo(offset)) return AVERROR(EIO);
    return offset;
  } catch (...) {
    return AVERROR(EIO);
  }
}

int FfmpegMovie::Interrupted(void* opaque) { return static_cast<FfmpegMovie*>(opaque)->stop_ ? 1 : 0; }

int FfmpegMovie::RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool FfmpegMovie::Refuse(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    refusal_ = reason;
  }
  FreeAll();
  return false;
}

AVCodecContext* FfmpegMovie::OpenDecoder(AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "codec_whitelist", kCodecs, 0);
  context->thread_count = 1;
  const bool ok = avcodec_parameters_to_context(context, stream->codecpar) >= 0 &&
                  avcodec_open2(context, codec, &options) >= 0;
  av_dict_free(&options);
  if (!ok) avcodec_free_context(&context);
  return context;
}

bool FfmpegMovie::Open(std::unique_ptr<ByteSource> source, MoviePixelFormat format, PcmRing* sound, int width,
                       int height) {
  if (opened_ || started_) return false;
  QuietLibraries();
  if (!source) return Refuse("no file");
  source_ = std::move(source);
  outFormat_ = AvFormat(format);
  if (outFormat_ == AV_PIX_FMT_NONE) return Refuse("no such picture format");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return Refuse("bad picture size");
  outWidth_ = width;
  outHeight_ = height;
  outBpp_ = MovieBytesPerPixel(format);

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return Refuse("out of memory");
  io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &FfmpegMovie::ReadIo, nullptr, &FfmpegMovie::SeekIo);
  if (!io_) {
    av_free(buffer);
    return Refuse("out of memory");
  }
  format_ = avformat_alloc_context();
  if (!format_) return Refuse("out of memory");
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->interrupt_callback.callback = &FfmpegMovie::Interrupted;
  format_->interrupt_callback.opaque = this;
  format_->io_open = &FfmpegMovie::RefuseNestedOpen;
  format_->format_whitelist = av_strdup(kFormats);
  format_->codec_whitelist = av_strdup(kCodecs);
  format_->protocol_whitelist = av_strdup("");
  if (!format_->format_whitelist || !format_->codec_whitelist || !format_->protocol_whitelist)
    return Refuse("out of memory");
  // On failure the context is freed (and nulled) by the call itself.
  if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) return Refuse("not an MPEG movie");
  if (avformat_find_stream_info(format_, nullptr) < 0) return Refuse("unreadable streams");

  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVCodecParameters* par = format_->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && video_ < 0) video_ = int(i);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && audio_ < 0) audio_ = int(i);
  }
  if (video_ < 0) return Refuse("no video stream");
  AVStream* video = format_->streams[video_];
  if (!VideoCodecAllowed(video->codecpar->codec_id))
    return Refuse(std::string("video codec not allowed: ") + avcodec_get_name(video->codecpar->codec_id));
  if (video->codecpar->width < 1 || video->codecpar->height < 1 || video->codecpar->width > kMaxSide ||
      video->codecpar->height > kMaxSide)
    return Refuse("bad video size");
  if (audio_ >= 0) {
    const AVCodecParameters* par = format_->streams[audio_]->codecpar;
    if (!AudioCodecAllowed(par->codec_id))
      return Refuse(std::string("audio codec not allowed: ") + avcodec_get_name(par->codec_id));
    if (par->sample_rate < kMinRate || par->sample_rate > kMaxRate || par->ch_layout.nb_channels < 1 ||
        par->ch_layout.nb_channels > kMaxChannels)
      return Refuse("bad audio format");
  }

  vdec_ = OpenDecoder(video);
  if (!vdec_) return Refuse("the video decoder cannot be opened");
  if (audio_ >= 0 && sound) {
    adec_ = OpenDecoder(format_->streams[audio_]);
    if (!adec_) return Refuse("the audio decoder cannot be opened");
    if (!SetUpConverter(adec_->ch_layout, adec_->sample_rate, adec_->sample_fmt))
      return Refuse("the sound cannot be converted");
    sound_ = sound;
  }
  originHns_ = format_->start_time != AV_NOPTS_VALUE ? av_rescale_q(format_->start_time, AV_TIME_BASE_Q, kHnsBase)
                                                     : 0;
  const AVRational rate = av_guess_frame_rate(format_, video, nullptr);
  frameHns_ = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), kHnsBase) : kHnsPerSecond / 30;

  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) return Refuse("out of memory");
  try {
    for (int i = 0; i < kFrameSlots; ++i) {
      slots_[size_t(i)].pixels.assign(size_t(outWidth_) * size_t(outHeight_) * size_t(outBpp_), 0);
      free_.push_back(i);
    }
  } catch (...) {
    return Refuse("out of memory");
  }
  opened_ = true;
  return true;
}

bool FfmpegMovie::Start(int timeoutMs) {
  if (!opened_ || started_) return false;
  started_ = true;
  running_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    Fail("no decode thread");
    running_ = false;
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const size_t prerollBytes = size_t(kMovieSampleRate * kMoviePrerollHns / kHnsPerSecond) * kMovieFrameBytes;
  {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait_until(guard, until, [&] {
      if (failed_ || videoEnded_) return true;
      if (sound_) return sound_->Readable() >= std::min(prerollBytes, sound_->Capacity()) || sound_->EndMarked();
      return !filled_.empty();
    });
  }
  timeline_.Start(firstSoundHns_.load(), sound_ ? audioClock_ : MovieAudioClock());
  return true;
}

void FfmpegMovie::Run() {
  try {
    Decode();
  } catch (...) {
    Fail("the decoder broke");
  }
  if (sound_) sound_->MarkEnd();
}

void FfmpegMovie::Fail(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failed_) refusal_ = reason;
    failed_ = true;
  }
  wake_.notify_all();
}

bool FfmpegMovie::FreeSlotWaiting() {
  std::lock_guard<std::mutex> guard(lock_);
  return !free_.empty();
}

void FfmpegMovie::Decode() {
  while (!stop_) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen = roomMade_;
    }
    bool progressed = FlushPendingSound();
    if (!videoDrained_ && FreeSlotWaiting()) progressed = DecodeVideoStep() || progressed;
    if (videoDrained_) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!videoEnded_) {
          videoEnded_ = true;
          if (framesMade_ == 0) {
            failed_ = true;
            refusal_ = "no picture in the movie";
          }
        }
      }
      wake_.notify_all();
    }
    const bool soundWaiting = pendingAt_ < pendingSound_.size();
    int64_t queued = 0;
    if (videoQueue_.size() > 1) {
      const AVPacket* first = videoQueue_.front();
      const AVPacket* last = videoQueue_.back();
      if (first->dts != AV_NOPTS_VALUE && last->dts != AV_NOPTS_VALUE)
        queued = av_rescale_q(last->dts - first->dts, format_->streams[video_]->time_base, kHnsBase);
    }
    if (!inputEnded_ && !soundWaiting && queued < kQueueHns && videoQueue_.size() < kQueuePackets) {
      progressed = ReadPacket() || progressed;
    }
    if (inputEnded_ && !soundDone_ && !soundWaiting) {
      // The sound's last frames, then the converter's.
      if (adec_) {
        avcodec_send_packet(adec_, nullptr);
        DecodeSound(nullptr);
        if (swr_) {
          std::vector<uint8_t> tail(size_t(4096) * kMovieFrameBytes);
          uint8_t* out[1] = {tail.data()};
          const int n = swr_convert(swr_, out, 4096, nullptr, 0);
          if (n > 0) pendingSound_.insert(pendingSound_.end(), tail.begin(), tail.begin() + n * kMovieFrameBytes);
        }
      }
      soundDone_ = true;
      progressed = true;
    }
    if (soundDone_ && pendingAt_ >= pendingSound_.size()) {
      // Every sample is in the ring: its reader may finish the sound now,
      // while pictures are still to come.
      if (sound_ && !sound_->EndMarked()) sound_->MarkEnd();
      if (videoDrained_) return;
    }
    if (!progressed) {
      std::unique_lock<std::mutex> guard(lock_);
      // A slot freed or a stop wakes it at once; room in the sound ring
      // (read without a lock) is found on the next round.
      wake_.wait_for(guard, kIdleWait, [&] { return stop_.load() || roomMade_ != seen; });
    }
  }
}

bool FfmpegMovie::ReadPacket() {
  const int got = av_read_frame(format_, packet_);
  if (got < 0) {
    // The end, or a read that failed: play what there is.
    inputEnded_ = true;
    return true;
  }
  if (packet_->stream_index == video_) {
    AVPacket* queued = av_packet_alloc();
    if (!queued) {
      av_packet_unref(packet_);
      throw std::bad_alloc();
    }
    av_packet_move_ref(queued, packet_);
    videoQueue_.push_back(queued);
  } else if (packet_->stream_index == audio_ && adec_) {
    // A damaged packet is skipped; the decoder goes on with the next.
    if (avcodec_send_packet(adec_, packet_) >= 0) DecodeSound(packet_);
  }
  av_packet_unref(packet_);
  return true;
}

bool FfmpegMovie::DecodeSound(const AVPacket*) {
  bool any = false;
  while (avcodec_receive_frame(adec_, frame_) >= 0) {
    ConvertSound(frame_);
    av_frame_unref(frame_);
    any = true;
  }
  return any;
}

// The channel layout a sound of this layout is converted from: one of
// unknown order becomes the usual layout of its channel count.
bool ConverterLayout(const AVChannelLayout& layout, AVChannelLayout* in) {
  if (layout.nb_channels < 1 || layout.nb_channels > kMaxChannels) return false;
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(in, layout.nb_channels);
    return true;
  }
  return av_channel_layout_copy(in, &layout) >= 0;
}

// Sets the converter up for sound of this setting, into the movie's sound.
// On failure there is no converter, and no setting is kept.
bool FfmpegMovie::SetUpConverter(const AVChannelLayout& layout, int rate, int format) {
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  swrRate_ = 0;
  swrFormat_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout in{};
  if (rate < kMinRate || rate > kMaxRate || format < 0 || format >= AV_SAMPLE_FMT_NB ||
      !ConverterLayout(layout, &in))
    return false;
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  const int made = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, kMovieSampleRate, &in,
                                       AVSampleFormat(format), rate, 0, nullptr);
  if (made < 0 || !swr_ || swr_init(swr_) < 0) {
    swr_free(&swr_);
    av_channel_layout_uninit(&in);
    return false;
  }
  swrLayout_ = in;  // the converter keeps its own copy; this one is ours
  swrRate_ = rate;
  swrFormat_ = format;
  return true;
}

// Adds room for frames of silence at the end of the pending sound (which
// starts anew once all of it is written out), and gives where it begins.
size_t FfmpegMovie::GrowPending(size_t frames) {
  if (pendingAt_ >= pendingSound_.size()) {
    pendingSound_.clear();
    pendingAt_ = 0;
  }
  const size_t at = pendingSound_.size();
  pendingSound_.resize(at + frames * kMovieFrameBytes, 0);
  return at;
}

// Takes what the converter still holds of the sound before a change.
void FfmpegMovie::DrainConverter() {
  if (!swr_) return;
  const int room = swr_get_out_samples(swr_, 0);
  if (room <= 0) return;
  const size_t at = GrowPending(size_t(room));
  uint8_t* out[1] = {pendingSound_.data() + at};
  const int n = swr_convert(swr_, out, room, nullptr, 0);
  pendingSound_.resize(at + size_t(std::max(n, 0)) * kMovieFrameBytes);
}

// Silence in place of sound that cannot be converted, so the sound keeps
// its length and the clock it drives stays with the pictures.
void FfmpegMovie::AddSilence(int64_t frames) {
  if (frames > 0) GrowPending(size_t(frames));
}

void FfmpegMovie::ConvertSound(const AVFrame* frame) {
  if (frame->nb_samples <= 0) return;
  if (!firstSoundSeen_) {
    const int64_t ts = frame->best_effort_timestamp;
    firstSoundHns_ = ts == AV_NOPTS_VALUE ? 0 : ToHns(ts, format_->streams[audio_]->time_base);
    firstSoundSeen_ = true;
  }
  // Each MPEG audio frame carries its own channels and rate, so a setting
  // may change in mid-stream: the converter is set up for the frame's own.
  AVChannelLayout layout{};
  const bool known = ConverterLayout(frame->ch_layout, &layout);
  const bool same = known && swr_ && frame->sample_rate == swrRate_ && frame->format == swrFormat_ &&
                    av_channel_layout_compare(&layout, &swrLayout_) == 0;
  av_channel_layout_uninit(&layout);
  if (!same) {
    DrainConverter();
    if (!SetUpConverter(frame->ch_layout, frame->sample_rate, frame->format)) {
      // Skipped: its time passes in silence (at the last rate that could
      // be converted when its own is out of bounds).
      const int rate = frame->sample_rate >= kMinRate && frame->sample_rate <= kMaxRate ? frame->sample_rate
                                                                                        : lastSoundRate_;
      if (rate > 0) AddSilence(av_rescale(frame->nb_samples, kMovieSampleRate, rate));
      return;
    }
  }
  lastSoundRate_ = frame->sample_rate;
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room <= 0) return;
  const size_t at = GrowPending(size_t(room));
  uint8_t* out[1] = {pendingSound_.data() + at};
  const int n = swr_convert(swr_, out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  pendingSound_.resize(at + size_t(std::max(n, 0)) * kMovieFrameBytes);
}

bool FfmpegMovie::FlushPendingSound() {
  if (pendingAt_ >= pendingSound_.size()) return false;
  const size_t n = sound_->Write(pendingSound_.data() + pendingAt_, pendingSound_.size() - pendingAt_);
  pendingAt_ += n;
  if (n) {
    // A Start waiting for its preroll reads the ring under the lock: pass
    // through it, so the wake cannot fall between its test and its wait.
    { std::lock_guard<std::mutex> guard(lock_); }
    wake_.notify_all();
  }
  return n > 0;
}

int64_t FfmpegMovie::ToHns(int64_t ts, AVRational base) const { return av_rescale_q(ts, base, kHnsBase) - originHns_; }

bool FfmpegMovie::DecodeVideoStep() {
  const int got = avcodec_receive_frame(vdec_, frame_);
  if (got >= 0) {
    int slot = -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      slot = free_.back();
      free_.pop_back();
    }
    ScaleIntoSlot(frame_, slot);
    av_frame_unref(frame_);
    return true;
  }
  if (got == AVERROR_EOF || (got != AVERROR(EAGAIN))) {
    videoDrained_ = true;
    return true;
  }
  if (!videoQueue_.empty()) {
    AVPacket* packet = videoQueue_.front();
    videoQueue_.pop_front();
    avcodec_send_packet(vdec_, packet);  // a damaged packet is skipped
    av_packet_free(&packet);
    return true;
  }
  if (inputEnded_ && !videoFlushSent_) {
    avcodec_send_packet(vdec_, nullptr);
    videoFlushSent_ = true;
    return true;
  }
  return false;
}

void FfmpegMovie::ScaleIntoSlot(const AVFrame* frame, int slot) {
  Slot& s = slots_[size_t(slot)];
  bool made = false;
  if (frame->width > 0 && frame->height > 0 && frame->width <= kMaxSide && frame->height <= kMaxSide) {
    // A sequence header may change the size or the sampling in mid-stream:
    // the cached scaler is set up anew whenever the frame's own differ
    // from what it was set up for, and a frame it cannot take is skipped.
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format), outWidth_,
                                outHeight_, outFormat_, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_) {
      uint8_t* dst[4] = {s.pixels.data(), nullptr, nullptr, nullptr};
      int pitch[4] = {outWidth_ * outBpp_, 0, 0, 0};
      made = sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, pitch) == outHeight_;
    }
  }
  int64_t pts = frame->best_effort_timestamp;
  pts = pts == AV_NOPTS_VALUE ? lastVideoHns_ + frameHns_ : ToHns(pts, format_->streams[video_]->time_base);
  pts = std::max(pts, lastVideoHns_ < 0 ? pts : lastVideoHns_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (made) {
      s.pts = pts;
      filled_.push_back(slot);
      ++framesMade_;
      lastVideoHns_ = pts;
    } else {
      free_.push_back(slot);
    }
  }
  wake_.notify_all();
}

MovieStatus FfmpegMovie::Poll() {
  std::unique_lock<std::mutex> guard(lock_);
  if (failed_) return MovieStatus::Error;
  if (!timeline_.Started()) return MovieStatus::Pending;
  const int64_t now = *timeline_.Now();
  bool freed = false;
  while (!filled_.empty() && slots_[size_t(filled_.front())].pts <= now) {
    if (shown_ >= 0) free_.push_back(shown_);
    shown_ = filled_.front();
    filled_.pop_front();
    shownCopied_ = false;
    freed = true;
  }
  if (freed) ++roomMade_;
  if (freed) {
    guard.unlock();
    wake_.notify_all();
    guard.lock();
  }
  if (shown_ >= 0 && !shownCopied_) return MovieStatus::Ready;
  if (videoEnded_ && filled_.empty()) return MovieStatus::End;
  return MovieStatus::Pending;
}

bool FfmpegMovie::CopyLatest(const MovieTarget& target) {
  std::lock_guard<std::mutex> guard(lock_);
  if (shown_ < 0 || shownCopied_ || !target.top) return false;
  const Slot& s = slots_[size_t(shown_)];
  const size_t rowBytes = size_t(std::min(target.width, outWidth_)) * size_t(outBpp_);
  const int rows = std::min(target.height, outHeight_);
  for (int y = 0; y < rows; ++y)
    std::memcpy(target.top + ptrdiff_t(y) * target.pitch, s.pixels.data() + size_t(y) * size_t(outWidth_ * outBpp_),
                rowBytes);
  shownCopied_ = true;
  return true;
}

bool FfmpegMovie::WaitFrame(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (failed_ || (shown_ >= 0 && !shownCopied_) || (videoEnded_ && filled_.empty())) return true;
    auto wakeAt = until;
    if (!filled_.empty() && timeline_.Started()) {
      const int64_t ahead = slots_[size_t(filled_.front())].pts - *timeline_.Now();
      if (ahead <= 0) return true;
      wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() + std::chrono::microseconds(ahead / 10 + 1));
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    const size_t filledBefore = filled_.size();
    wake_.wait_until(guard, wakeAt);
    if (filled_.size() > filledBefore) return true;
  }
}

bool FfmpegMovie::WaitDecoded(int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return wake_.wait_for(guard, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                        [&] { return !started_ || free_.empty() || videoEnded_ || failed_; });
}

void FfmpegMovie::Stop() {
  if (!running_) return;
  running_ = false;
  WakeToStop();
}

void FfmpegMovie::WakeToStop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    ++roomMade_;
  }
  wake_.notify_all();
}

void FfmpegMovie::Close() {
  running_ = false;
  WakeToStop();
  if (thread_.joinable()) thread_.join();
  FreeAll();
}

void FfmpegMovie::FreeAll() {
  for (AVPacket* p : videoQueue_) av_packet_free(&p);
  videoQueue_.clear();
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  sws_freeContext(sws_);
  sws_ = nullptr;
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  avcodec_free_context(&vdec_);
  avcodec_free_context(&adec_);
  if (format_) avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  opened_ = false;
}

}  // namespace

std::unique_ptr<MovieDecoder> MakeFfmpegMovieDecoder() { return std::make_unique<FfmpegMovie>(); }

void InstallFfmpegMovieDecoder() { SetMovieDecoderMaker(&MakeFfmpegMovieDecoder); }

}  // namespace plat
