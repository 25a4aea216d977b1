#include "muLayer.h"
#include "testmain.h"

#include <QTemporaryFile>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The MuPDF layer: errors become exceptions without unbalancing MuPDF's own
// error stack, holders count references, MuPDF's messages stay off stdout.
class TestMuLayer : public QObject {
    Q_OBJECT

private slots:
    void errorsBecomeExceptions() {
        const QByteArray missing = "/nonexistent/folder/file.pdf";
        for (int i = 0; i < 1000; ++i) {
            try {
                mu([&] { return pdf_open_document(muContext(), missing.constData()); });
                QFAIL("no error");
            } catch (const MuPdfError& e) {
                QVERIFY(QByteArray(e.what()).contains("file.pdf"));
                QVERIFY(e.code() != 0);
            }
        }
        // MuPDF's try stack is still balanced: 256 leaked levels would break this.
        MuHandle<pdf_document> doc(mu([] { return pdf_create_document(muContext()); }));
        QCOMPARE(mu([&] { return pdf_count_pages(muContext(), doc.get()); }), 0);
        try {
            mu([&] { pdf_delete_page(muContext(), doc.get(), 5); });
            QFAIL("no error");
        } catch (const MuPdfError&) {
        }
    }

    // pdf_open_document drops its half-made document before rethrowing, and
    // that resets MuPDF's error code to "none": still an error, never a null
    // document handed on as if the open had worked.
    void errorWithoutCodeIsAnError() {
        QTemporaryFile file;
        QVERIFY(file.open());
        QByteArray pdf = "%PDF-1.7\n";
        QList<int> offsets;
        const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
        for (int i = 0; i < 3; ++i) {
            offsets << pdf.size();
            pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const int xref = pdf.size();
        pdf += "xref\n0 4\n0000000000 65535 f \n";
        for (int off : offsets)
            pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
        // The encryption dictionary is the page: no handler MuPDF knows.
        pdf += "trailer\n<< /Size 4 /Root 1 0 R /Encrypt 3 0 R >>\nstartxref\n" +
               QByteArray::number(xref) + "\n%%EOF\n";
        QCOMPARE(file.write(pdf), qint64(pdf.size()));
        file.close();
        const QByteArray name = QFile::encodeName(file.fileName());
        try {
            pdf_document* doc =
                mu([&] { return pdf_open_document(muContext(), name.constData()); });
            MuHandle<pdf_document> holder(doc);
            QFAIL("no error");
        } catch (const MuPdfError& e) {
            QVERIFY(QByteArray(e.what()).contains("encryption"));
            QVERIFY(e.code() != 0);
        }
    }

    void handlesCountReferences() {
        MuHandle<fz_buffer> a(mu([] { return fz_new_buffer(muContext(), 16); }));
        QCOMPARE(a.get()->refs, 1);
        {
            MuHandle<fz_buffer> b = a;
            QCOMPARE(a.get()->refs, 2);
            MuHandle<fz_buffer> c = std::move(b);
            QVERIFY(!b);
            QCOMPARE(a.get()->refs, 2);
            MuHandle<fz_buffer> d = MuHandle<fz_buffer>::keep(a.get());
            QCOMPARE(a.get()->refs, 3);
        }
        QCOMPARE(a.get()->refs, 1);
        fz_buffer* raw = a.release();
        QVERIFY(!a);
        a.reset(raw);
        QCOMPARE(a.get()->refs, 1);
    }

    // MuPDF's blocks keep their contents as they grow and shrink across the
    // size where large blocks get a mapping of their own.
    void blocksKeepTheirContentsAcrossSizes_data() {
        QTest::addColumn<QList<int>>("sizes");
        const int mib = 1 << 20;
        QTest::newRow("small grows and shrinks") << QList<int>{24, 4000, 16, 100000};
        QTest::newRow("small grows large") << QList<int>{1000, 5 * mib};
        QTest::newRow("large shrinks small") << QList<int>{5 * mib, 1000};
        QTest::newRow("large grows within its mapping") << QList<int>{3 * mib, 3 * mib + 4096};
        QTest::newRow("large grows beyond it") << QList<int>{3 * mib, 9 * mib, 2 * mib};
        QTest::newRow("at the edge") << QList<int>{2 * mib - 1, 2 * mib, 2 * mib - 1};
        // The mapping given back on the way down is taken again on the way up.
        QTest::newRow("mapping taken again") << QList<int>{5 * mib, 1000, 5 * mib, 4 * mib};
        QTest::newRow("longer mapping taken again")
            << QList<int>{5 * mib, 1000, 4 * mib, 5 * mib + 4096, 3 * mib};
    }

    void blocksKeepTheirContentsAcrossSizes() {
        QFETCH(QList<int>, sizes);
        fz_context* ctx = muContext();
        const std::size_t live = muMemory::liveBytes();
        auto fill = [](unsigned char* block, int from, int to) {
            for (int i = from; i < to; ++i)
                block[i] = static_cast<unsigned char>(i * 7 + 3);
        };
        auto* block =
            static_cast<unsigned char*>(mu([&] { return fz_malloc(ctx, size_t(sizes.first())); }));
        QVERIFY(block);
        QCOMPARE(reinterpret_cast<quintptr>(block) % 16, quintptr(0));
        fill(block, 0, sizes.first());
        int kept = sizes.first();
        for (int k = 1; k < sizes.size(); ++k) {
            const int size = sizes.at(k);
            block = static_cast<unsigned char*>(
                mu([&] { return fz_realloc(ctx, block, size_t(size)); }));
            QVERIFY(block);
            QCOMPARE(reinterpret_cast<quintptr>(block) % 16, quintptr(0));
            kept = std::min(kept, size);
            for (int i = 0; i < kept; ++i)
                if (block[i] != static_cast<unsigned char>(i * 7 + 3))
                    QFAIL(qPrintable(QString("byte %1 lost at size %2").arg(i).arg(size)));
            // The whole block is writable.
            fill(block, kept, size);
            kept = size;
        }
        fz_free(ctx, block);
        // Every path of growing and shrinking is counted right.
        QCOMPARE(muMemory::liveBytes(), live);
    }

    // A large block's pages past those in use stay out of memory: the room
    // a document keeps for appending and an image's last rows cost nothing
    // until written. (Where the system gives huge pages, one asked for over
    // a block's end would be resident whole once its first byte is.)
    void largeBlockTailStaysOutOfMemory() {
        fz_context* ctx = muContext();
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t mib = std::size_t(1) << 20;
        // A size no other test here comes near, so that the block is freshly
        // mapped: a mapping kept from an earlier block brings its pages along.
        const std::size_t size = 27 * mib + mib / 2;
        auto* block = static_cast<unsigned char*>(mu([&] { return fz_malloc(ctx, size); }));
        QVERIFY(block);
        // Written up to just past the last huge page the block holds whole.
        const std::size_t used = 26 * mib + page;
        std::memset(block, 1, used);
        const auto first =
            (reinterpret_cast<std::uintptr_t>(block) + used + page - 1) & ~(page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(page - 1);
        std::vector<unsigned char> resident((end - first) / page);
        const int asked = mincore(reinterpret_cast<void*>(first), end - first, resident.data());
        const auto inMemory =
            std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
        fz_free(ctx, block);
        QCOMPARE(asked, 0);
        QCOMPARE(inMemory, 0);
    }

    // Past the budget an allocation, fresh or grown, is an error (after
    // MuPDF emptied its cache), not the end of the program; within it again
    // the same allocation is made.
    void allocationsPastTheBudgetFail() {
        fz_context* ctx = muContext();
        const std::size_t kept = muMemory::budget();
        QVERIFY(kept >= std::size_t(256) << 20);
        const std::size_t live = muMemory::liveBytes();
        muMemory::setBudget(live + (std::size_t(16) << 20));
        auto bigImage = [ctx] {
            return MuHandle<fz_pixmap>(
                mu([&] { return fz_new_pixmap(ctx, fz_device_rgb(ctx), 4000, 4000, nullptr, 0); }));
        };
        bool refused = false;
        try {
            bigImage();
        } catch (const MuPdfError&) {
            refused = true;
        }
        void* block = mu([&] { return fz_malloc(ctx, 1 << 20); });
        bool grew = true;
        try {
            block = mu([&] { return fz_realloc(ctx, block, std::size_t(64) << 20); });
        } catch (const MuPdfError&) {
            grew = false;
        }
        fz_free(ctx, block);
        muMemory::setBudget(kept);
        QVERIFY(refused);
        QVERIFY(!grew);
        QCOMPARE(muMemory::liveBytes(), live);
        QVERIFY(bigImage());
    }

    void mupdfMessagesGoToStandardError() {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        QTemporaryFile broken;
        QVERIFY(broken.open());
        broken.write("%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\nstartxref\n99999\n%%EOF\n");
        broken.flush();
        const QByteArray name = QFile::encodeName(broken.fileName());
        fflush(stdout);
        const int saved = ::dup(1);
        ::dup2(capture.handle(), 1);
        try {
            MuHandle<pdf_document> doc(
                mu([&] { return pdf_open_document(muContext(), name.constData()); }));
            mu([&] { return pdf_count_pages(muContext(), doc.get()); });
        } catch (const MuPdfError&) {
        }
        fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        QCOMPARE(capture.readAll(), QByteArray());
    }
};

QUIRN_TEST_MAIN(TestMuLayer)
#include "test_mulayer.moc"
