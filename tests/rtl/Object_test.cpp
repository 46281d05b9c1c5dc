/*
 * Checks that DestroyObject runs a TObject's BeforeDestruction hook and then its destructor, each
 * exactly once and in that order. TObjectDeleter must do the same when a unique_ptr lets go of its
 * object, and DestroyObject must accept a null pointer without a crash.
 */
#include "rtl/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Probe : public TObject {
 public:
  explicit Probe(std::vector<std::string>& log) : log_(log) {}
  ~Probe() override { log_.push_back("destructor"); }
  void BeforeDestruction() override { log_.push_back("before"); }

 private:
  // Held by reference, so the caller's vector must outlive the probe.
  std::vector<std::string>& log_;
};

}  // namespace

TEST(TObject, DestroyObjectCallsBeforeDestructionOnceThenDeletes) {
  const std::vector<std::string> once = {"before", "destructor"};
  std::vector<std::string> log;
  TObject* object = new Probe(log);
  DestroyObject(object);
  EXPECT_EQ(log, once);

  log.clear();
  { std::unique_ptr<Probe, TObjectDeleter> owned(new Probe(log)); }
  EXPECT_EQ(log, once);

  DestroyObject(nullptr);
}
