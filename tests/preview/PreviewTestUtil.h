// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared fixtures of the preview tests: small page stores, a recording save
// filter, and helpers that drive modal windows from timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "filters/RLFilters.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "pages/RLStream.h"

namespace folha::test {

inline const int kOwner = 0;  // owner token of test-owned stores

// An A4 page whose texts are "Page N" at the top and Extra below it, one group
// per text.
inline std::unique_ptr<TRLGraphicSurface> MakePage(int Number, const std::vector<std::string>& Extra = {}) {
  auto Page = std::make_unique<TRLGraphicSurface>();
  Page->FWidth = 794;
  Page->FHeight = 1123;
  Page->Open();
  NewGroupId();
  Page->TextRectEx(Rect(19, 19, 200, 33), 19, 19, "Page " + std::to_string(Number),
                   MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  int Top = 60;
  for (const std::string& T : Extra) {
    NewGroupId();
    Page->TextRectEx(Rect(19, Top, 400, Top + 14), 19, Top, Utf8ToAnsi(T), MetaTextAlignmentLeft,
                     MetaTextLayoutTop, 0);
    Top += 20;
  }
  return Page;
}

inline void FinishStore(TRLGraphicStorage& Store) {
  Store.SetFirstPageNumber(1);
  Store.SetLastPageNumber(Store.PageCount());
  Store.SetOrientation(MetaOrientationPortrait);
  Store.SetPaperWidth(210);
  Store.SetPaperHeight(297);
}

inline std::unique_ptr<TRLGraphicStorage> MakeStore(int Pages) {
  auto Store = std::make_unique<TRLGraphicStorage>(&kOwner);
  for (int I = 1; I <= Pages; ++I) Store->Add(MakePage(I));
  FinishStore(*Store);
  return Store;
}

// Writes one line per page ("Page N") to FileName; Delay slows each page down.
class TRecordingFilter : public TRLCustomSaveFilter {
public:
  explicit TRecordingFilter(const char* Display = "Recording", const char* Ext = ".rec") {
    FDisplayName = QString::fromUtf8(Display);
    DefaultExt = Ext;
    ShowProgress = false;
  }
  void OpenDocument() override {
    FOut = std::make_unique<TRLAtomicFile>(FileName);
  }
  void CloseDocument() override {
    FOut->Stream().Flush();
    FOut->Commit();
    FOut.reset();
  }
  void AbortDocument() override { FOut.reset(); }
  void AdvancePage() override {}
  void WritePage(TRLGraphicSurface* Page) override {
    if (DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
    const auto* T = ObjectAs<TRLTextObject>(Page->Objects(0));
    const std::string Line = (T ? T->FText : std::string("?")) + "\n";
    FOut->Stream().Write(Line.data(), Line.size());
  }
  int DelayMs = 0;

private:
  std::unique_ptr<TRLAtomicFile> FOut;
};

// Runs Fn once the active modal widget is a T (polling, so it works for nested
// modal loops); fails the test and closes whatever is modal after a few seconds.
template <class T>
void WhenModal(std::function<void(T*)> Fn, int TimeoutMs = 10000) {
  auto* Timer = new QTimer;
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  Timer->setInterval(5);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Clock, Fn, TimeoutMs] {
    QWidget* W = QApplication::activeModalWidget();
    if (T* Target = qobject_cast<T*>(W)) {
      Timer->stop();
      Timer->deleteLater();
      Fn(Target);
    } else if (Clock->elapsed() > TimeoutMs) {
      Timer->stop();
      Timer->deleteLater();
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
      if (W) W->close();
    }
  });
  Timer->start();
}

}  // namespace folha::test
