/*
 * Plays a scripted movie for tests in which each frame is a solid colour with a start time on a
 * timeline that begins at Start. Open and then Start must succeed first. Poll moves to the newest
 * frame whose time has come and reports Ready until CopyLatest fills the target with that frame's
 * colour. Open, Start, CopyLatest, Stop and Close tally into a shared record that outlives the
 * movie.
 */
#include "plat/FakeMovie.h"

#include <cstring>

namespace plat {
namespace {

// One pixel of colour rgb in the target format, little-endian.
std::vector<uint8_t> Pixel(uint32_t rgb, MoviePixelFormat format) {
  const uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
  switch (format) {
    case MoviePixelFormat::Bgr0: return {b, g, r, 0};
    case MoviePixelFormat::Bgr24: return {b, g, r};
    case MoviePixelFormat::Rgb565: {
      // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 31<<11 | 32<<5 | 8 = 0xFC08, stored as bytes
      // 0x08, 0xFC.
      const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      return {uint8_t(v), uint8_t(v >> 8)};
    }
    case MoviePixelFormat::Rgb555: {
      const uint16_t v = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      return {uint8_t(v), uint8_t(v >> 8)};
    }
  }
  // An empty pixel makes CopyLatest copy zero bytes, leaving the target as it was.
  return {};
}

}  // namespace

// Without a record from the caller the movie keeps a private one, so record_ is never null.
FakeMovie::FakeMovie(FakeMovieScript script, std::shared_ptr<FakeMovieRecord> record)
    : script_(std::move(script)), record_(record ? std::move(record) : std::make_shared<FakeMovieRecord>()) {}

FakeMovie::~FakeMovie() {
  Close();
  // Set after Close, so the record already shows the close when destroyed turns true.
  record_->destroyed = true;
}

// Counts every attempt, including refused and repeated ones.
bool FakeMovie::Open(std::unique_ptr<ByteSource> source, MoviePixelFormat format, PcmRing*, int, int) {
  ++record_->opens;
  if (opened_) return false;
  if (script_.failOpen || !source) {
    // A missing source always reads "no file", even when failOpen is also scripted.
    refusal_ = source ? script_.openRefusal : "no file";
    return false;
  }
  format_ = format;
  opened_ = true;
  return true;
}

bool FakeMovie::Start(int) {
  if (!opened_ || started_) return false;
  ++record_->starts;
  started_ = running_ = true;
  // Frame times are compared against this timeline, which starts at 0.
  timeline_.Start(0, nullptr);
  return true;
}

std::optional<int64_t> FakeMovie::TimeHns() {
  // Only this query is affected; Poll reads the timeline directly.
  if (script_.noTime) return std::nullopt;
  return timeline_.Now();
}

MovieStatus FakeMovie::Poll() {
  if (!started_) return MovieStatus::Pending;
  // Errors once the frame before index errorAfter has been copied: with errorAfter 2, frames 0 and
  // 1 are delivered and the Poll after copying frame 1 returns Error.
  if (script_.errorAfter >= 0 && shown_ + 1 >= script_.errorAfter && shownCopied_) {
    refusal_ = "a scripted error";
    return MovieStatus::Error;
  }
  const int64_t now = *timeline_.Now();
  // Skips frames whose time has passed. With frames at 0, 100 and 200 and now 150, shown_ becomes
  // 1 and next_ 2, so frame 0 is never delivered.
  while (next_ < script_.frames.size() && script_.frames[next_].timeHns <= now) {
    shown_ = int(next_++);
    shownCopied_ = false;
  }
  if (shown_ >= 0 && !shownCopied_) return MovieStatus::Ready;
  // End comes only once every frame is reached and the last one is copied.
  return next_ >= script_.frames.size() ? MovieStatus::End : MovieStatus::Pending;
}

bool FakeMovie::CopyLatest(const MovieTarget& target) {
  if (shown_ < 0 || shownCopied_ || !target.top) return false;
  const std::vector<uint8_t> pixel = Pixel(script_.frames[size_t(shown_)].rgb, format_);
  for (int y = 0; y < target.height; ++y) {
    // Rows start pitch bytes apart, which may be more than width times the pixel size.
    uint8_t* row = target.top + ptrdiff_t(y) * target.pitch;
    for (int x = 0; x < target.width; ++x) std::memcpy(row + size_t(x) * pixel.size(), pixel.data(), pixel.size());
  }
  shownCopied_ = true;
  ++record_->copies;
  record_->lastCopied = shown_;
  return true;
}

bool FakeMovie::WaitFrame(int) {
  // On a manual clock nothing comes by waiting: answer at once.
  if (!started_) return false;
  if (shown_ >= 0 && !shownCopied_) return true;
  // At the end it answers true so the caller's next Poll sees End.
  if (next_ >= script_.frames.size()) return true;
  const std::optional<int64_t> now = timeline_.Now();
  // Also false when the timeline reports no time.
  return now && script_.frames[next_].timeHns <= *now;
}

void FakeMovie::Stop() {
  // Counted once per run, however often Stop is called.
  if (!running_) return;
  running_ = false;
  ++record_->stops;
}

void FakeMovie::Close() {
  // Only the first Close counts, and only when the movie was open.
  if (closed_) return;
  closed_ = true;
  running_ = false;
  if (opened_) ++record_->closes;
  opened_ = false;
}

}  // namespace plat
