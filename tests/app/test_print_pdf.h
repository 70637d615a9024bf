// Helpers of the print tests: a script that answers the print dialog, and
// poppler's tools to read a printed PDF back (pages, text, word boxes, font
// sizes, and how alike two pages look).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "printing/qt/printer.h"

namespace printtest {

// The poppler tools the tests read PDF files with.
inline QStringList MissingTools() {
    QStringList missing;
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftohtml", "pdftoppm"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) missing << tool;
    }
    return missing;
}

// Standard output of a tool, or null when it cannot be run or fails.
inline QByteArray RunBytes(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

inline QString Run(const QString& tool, const QStringList& args) {
    const QByteArray out = RunBytes(tool, args);
    return out.isNull() ? QString() : QString::fromUtf8(out);
}

// Number of pages, -1 when the file is no readable PDF.
inline int PdfPages(const QString& path) {
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    const auto m = pages.match(Run(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Text of the given pages (0 = from the first / to the last) in layout mode;
// pages are separated by form feeds.
inline QString PdfText(const QString& path, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first);
    if (last > 0) args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), args);
}

// The non-empty lines of a page's text, each with its runs of spaces reduced
// to one and trimmed.
inline QStringList Lines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString simple = line.simplified();
        if (!simple.isEmpty()) lines << simple;
    }
    return lines;
}

// A word as pdftotext places it, in points from the page's top-left corner.
struct Word {
    int page = 0;
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline std::vector<Word> PdfWords(const QString& path) {
    const QString xhtml = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, "-"});
    static const QRegularExpression item(
        QStringLiteral("<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" "
                       "xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> words;
    int page = 0;
    for (auto it = item.globalMatch(xhtml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.push_back({page, m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

inline std::optional<Word> FindWord(const std::vector<Word>& words, const QString& text) {
    for (const Word& w : words) {
        if (w.text == text) return w;
    }
    return std::nullopt;
}

// The fonts of the text, as "family size" with the size in whole points.
inline QStringList PdfFonts(const QString& path) {
    const QString xml =
        Run(QStringLiteral("pdftohtml"),
            {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"),
             QStringLiteral("-zoom"), QStringLiteral("1"), path});
    static const QRegularExpression fontspec(
        QStringLiteral("<fontspec [^>]*size=\"(-?\\d+)\" family=\"([^\"]*)\""));
    QStringList fonts;
    for (auto it = fontspec.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QString font = m.captured(2) + QLatin1Char(' ') + m.captured(1);
        if (!fonts.contains(font)) fonts << font;
    }
    return fonts;
}

// How alike two renderings of PDF pages are: the pages are drawn in grey at
// 50 dots per inch and cut into 4 x 4 dot blocks, and the result is the
// correlation of the blocks' ink (1 for the same picture, about 0 for
// unrelated ones; -2 when a page cannot be drawn or the sizes differ).
inline double PageLikeness(const QString& a, int pageA, const QString& b, int pageB) {
    auto blocks = [](const QString& path, int page) {
        std::vector<double> ink;
        const QByteArray pgm = RunBytes(QStringLiteral("pdftoppm"),
                                        {"-gray", "-r", "50", "-f", QString::number(page), "-l",
                                         QString::number(page), "-singlefile", path});
        // "P5\n<width> <height>\n255\n" and one byte per dot.
        static const QRegularExpression head(QStringLiteral("^P5\\s+(\\d+)\\s+(\\d+)\\s+255\\s"));
        const auto m = head.match(QString::fromLatin1(pgm.left(64)));
        if (!m.hasMatch()) return ink;
        const int width = m.captured(1).toInt();
        const int height = m.captured(2).toInt();
        const qsizetype start = m.capturedLength(0);
        if (pgm.size() - start < qsizetype{width} * height) return ink;
        ink.push_back(width);
        ink.push_back(height);
        const auto* dots = reinterpret_cast<const unsigned char*>(pgm.constData() + start);
        for (int by = 0; by + 4 <= height; by += 4) {
            for (int bx = 0; bx + 4 <= width; bx += 4) {
                int sum = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) sum += 255 - dots[y * width + x];
                ink.push_back(sum);
            }
        }
        return ink;
    };
    const std::vector<double> x = blocks(a, pageA);
    const std::vector<double> y = blocks(b, pageB);
    if (x.size() < 3 || x.size() != y.size() || x[0] != y[0] || x[1] != y[1]) return -2;
    const std::size_t n = x.size() - 2;
    double mx = 0, my = 0;
    for (std::size_t i = 2; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 2; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : -2;
}

// Answers the print dialog from a script and records each request. An
// answer confirms or cancels; when confirmed it may point the printer at a
// PDF file and set the number of copies, as a user would in the dialog.
struct PrintScript {
    struct Answer {
        bool confirm = true;
        QString pdf;     // empty: leave the printer's output as it is
        int copies = 0;  // 0: leave the count as it is
    };
    std::deque<Answer> answers;
    // The printer each dialog was shown with.
    std::vector<QPrinter*> requests;

    PrintScript() {
        velloran::TPrintDialog::SetExecuteHook([this](QPrinter& printer) {
            requests.push_back(&printer);
            if (answers.empty()) return false;
            const Answer answer = answers.front();
            answers.pop_front();
            if (!answer.confirm) return false;
            if (!answer.pdf.isEmpty()) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(answer.pdf);
                printer.setPageSize(QPageSize(QPageSize::A4));
                printer.setPageMargins(QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter);
            }
            if (answer.copies > 0) printer.setCopyCount(answer.copies);
            return true;
        });
    }
    ~PrintScript() { velloran::TPrintDialog::SetExecuteHook({}); }
    PrintScript(const PrintScript&) = delete;
    PrintScript& operator=(const PrintScript&) = delete;
};

}  // namespace printtest
