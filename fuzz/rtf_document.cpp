// An RTF document for the RTF reader and the document view: the reader gives a result code
// and a height that is no less than 0, and the view renders the document into a page of
// bounded size, whatever the reader made of it.
#include "fuzz_support.h"
#include "orb/orb_document_view.h"
#include "orb/rtf_parser.h"
#include "qt_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  qxfuzz::QtApp();
  const QByteArray rtf(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    vcl::TBitmap page(160, 64);
    orb::RFTParser reader;
    uint8_t charset = 0;
    const int result = reader.ParseBytes(rtf, page.Canvas(), charset);
    QXFUZZ_CHECK(result >= orb::rtfOK && result <= orb::rtfEndOfFile, "a result code");
    QXFUZZ_CHECK(reader.Height() >= 0, "a height no less than 0");
  }
  const qxfuzz::MemoryFile file(data, size);
  orb::TOrbDocumentView view;
  view.resize(120, 80);
  view.FileName = QString::fromStdString(file.path());
  view.LoadDocument();
  const vcl::TBitmap& document = view.Document();
  QXFUZZ_CHECK(int64_t{document.Width()} * document.Height() <= orb::TOrbDocumentView::kMaxPagePixels,
               "the page is bounded");
  view.Tick();
  view.Show();
  return 0;
}
