#include "review/PictureExport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QWidget>
#include <algorithm>

namespace review {

namespace {

constexpr int ExportResolution = 96; // dots per inch of a PDF: the picture as on screen

QString tr(const char* text) {
    return QCoreApplication::translate("review::PictureExport", text);
}

} // namespace

station::Done exportPicture(QWidget& widget, const QString& path, const QString& title) {
    const auto failed = [&](const QString& reason) {
        return station::Failure{station::Failure::Code::CannotWrite, path, reason};
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QSize size = widget.size();
    if (suffix == u"png") {
        if (!widget.grab().save(path, "PNG"))
            return failed(tr("The picture could not be written."));
        return {};
    }
    if (suffix == u"pdf") {
        QPdfWriter pdf(path);
        pdf.setResolution(ExportResolution);
        pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        QPainter painter;
        if (!painter.begin(&pdf))
            return failed(tr("The PDF file could not be written."));
        // Points and the writer's dots differ; the picture fills the page.
        const double scale =
            std::min(pdf.width() / double(size.width()), pdf.height() / double(size.height()));
        painter.scale(scale, scale);
        widget.render(&painter);
        if (!painter.end())
            return failed(tr("The picture could not be written."));
        return {};
    }
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg))
            return failed(tr("The SVG file could not be written."));
        widget.render(&painter);
        if (!painter.end())
            return failed(tr("The picture could not be written."));
        return {};
    }
    return station::Failure{station::Failure::Code::BadValue, path,
                            tr("Charts are exported as .png, .pdf or .svg.")};
}

} // namespace review
