/*
 * A frameless QTextEdit laid over the host widget, used to edit one text layer's words in place.
 * begin() records the layer id, which is all that isEditing() tests, takes the layer's look
 * through restyle(), loads the words and takes the focus. fitToText() then keeps the editor's
 * geometry in step with the words on every content change. The edit ends either through finish(),
 * which clears the id before hiding and emits finished once, or through abandon(), which clears it
 * silently. Escape and loss of focus both lead to finish(), and Ctrl+wheel is passed on to the
 * host.
 */
#include "app/InPlaceTextEditor.h"

#include "designer/DesignLayer.h"
#include "designer/LayerRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

InPlaceTextEditor::InPlaceTextEditor(QWidget* host) : QTextEdit(host)
{
    setObjectName(QStringLiteral("edtInPlaceText"));
    // Only plain text is accepted, so pasted formatting never reaches the layer's words.
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves the focus instead of typing a tab, and so ends the edit through focusOutEvent.
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    hide();
    // The editor stays hidden until begin(); this connection has an effect only while editing,
    // because fitToText returns early otherwise.
    connect(document(), &QTextDocument::contentsChanged, this, &InPlaceTextEditor::fitToText);
}

void InPlaceTextEditor::begin(LayerId id, const DesignLayer& layer, const QRect& box, double zoom,
                              std::optional<QPoint> caretAt)
{
    // The id must be set first, because restyle() and fitToText() check isEditing() and would skip
    // the sizing without it.
    m_id = id;
    restyle(layer, box, zoom);
    setPlainText(layer.text);
    fitToText();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // A click point inside the box becomes the caret position, mapped from host to viewport
    // coordinates; otherwise all the words are selected, so typing replaces them.
    if (caretAt && box.contains(*caretAt)) {
        setTextCursor(cursorForPosition(viewport()->mapFrom(parentWidget(), *caretAt)));
    } else {
        selectAll();
    }
}

void InPlaceTextEditor::restyle(const DesignLayer& l, const QRect& box, double zoom)
{
    m_box = box;
    // A zero or negative zoom is treated as 1.
    m_zoom = zoom > 0 ? zoom : 1.0;
    m_layout = static_cast<int>(l.layout);
    // The words show at the size the zoomed design draws them.
    QFont font = LayerRenderer::layerQFont(l);
    // The pixel size is scaled, rounded and kept at 1 or more: a 12 px font shows at 18 px at zoom
    // 1.5, and at zoom 0.05 the 0.6 px result becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * m_zoom))));
    setFont(font);
    QPalette pal = palette();
    const QColor ink = QColor::fromRgb(layerColorToRgb(l.font.color));
    pal.setColor(QPalette::Text, ink);
    // The fill colour is used only when the layer supports a fill and has one set. Otherwise the
    // editor is transparent so the design shows through, which the palette and the style sheet
    // both enforce.
    const bool fill = l.supports(LayerFeature::Fill) && l.fillColor != kLayerColorNone;
    pal.setColor(QPalette::Base, fill ? QColor::fromRgb(layerColorToRgb(l.fillColor)) : QColor(Qt::transparent));
    setPalette(pal);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(fill);
    setStyleSheet(fill ? QString() : QStringLiteral("QTextEdit { background: transparent; }"));

    QTextOption option = document()->defaultTextOption();
    switch (l.alignment) {
    case TextAlignment::Left: option.setAlignment(Qt::AlignLeft); break;
    case TextAlignment::Right: option.setAlignment(Qt::AlignRight); break;
    case TextAlignment::Center: option.setAlignment(Qt::AlignHCenter); break;
    }
    option.setWrapMode(l.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    document()->setDefaultTextOption(option);
    // Wrapping is set both on the document's option and as the widget's wrap mode; fitToText reads
    // the wrap mode to choose its width rule.
    setLineWrapMode(l.wordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    const bool border = l.supports(LayerFeature::Border) && l.borderColor != kLayerColorNone && l.borderWidth > 0;
    const int margin = static_cast<int>(std::lround(l.borderWidth * m_zoom));
    // A drawn border pushes the words in by its zoomed width, capped at half the box's shorter
    // side: border 3 at zoom 2 gives 6, but in a box 10 pixels high only 5.
    document()->setDocumentMargin(border ? std::min(margin, std::min(box.width(), box.height()) / 2) : 0);
    fitToText();
}

void InPlaceTextEditor::fitToText()
{
    if (!isEditing())
        return;
    // The editor covers the layer's box and grows with the words; with a top,
    // middle or bottom layout the words sit where the design will show them.
    QTextDocument* doc = document();
    // Wrapped words keep the box's width and grow down; unwrapped ones widen it.
    int w = m_box.width();
    if (lineWrapMode() == QTextEdit::NoWrap) {
        // A width of -1 lets the document take its natural width; the editor is then 2 pixels
        // wider than that, but never narrower than the box.
        doc->setTextWidth(-1);
        w = std::max(w, static_cast<int>(std::ceil(doc->size().width())) + 2);
    } else {
        doc->setTextWidth(w);
    }
    const int textHeight = static_cast<int>(std::ceil(doc->size().height()));
    const int h = std::max(m_box.height(), textHeight);
    int top = 0;
    // The height never drops below the box. For a box 100 high holding 40 pixels of text, the top
    // offset is 30 for Center, 60 for Bottom and 0 for Top; once the text is taller than the box,
    // the offset is 0.
    if (m_layout == static_cast<int>(TextLayout::Center))
        top = (h - textHeight) / 2;
    else if (m_layout == static_cast<int>(TextLayout::Bottom))
        top = h - textHeight;
    setViewportMargins(0, top, 0, 0);
    // A widened editor grows from the side its alignment anchors. For a box at x 50, 100 wide, and
    // w 140, right alignment gives x = 149 + 1 - 140 = 10, keeping the right edge, and centring
    // gives x = 50 - 20 = 30.
    int x = m_box.x();
    if (w > m_box.width() && document()->defaultTextOption().alignment() & Qt::AlignRight)
        x = m_box.right() + 1 - w;
    else if (w > m_box.width() && document()->defaultTextOption().alignment() & Qt::AlignHCenter)
        x = m_box.x() - (w - m_box.width()) / 2;
    setGeometry(x, m_box.y(), w, h);
}

void InPlaceTextEditor::finish()
{
    if (!isEditing())
        return;
    // The id is cleared before hide() and the emit, so a focus-out caused by hiding, or by
    // whatever handles finished, finds the edit already over and cannot report the words twice.
    const LayerId id = m_id;
    m_id = kNoLayerId;
    const QString words = toPlainText();
    hide();
    emit finished(id, words);
}

void InPlaceTextEditor::abandon()
{
    // No signal is sent here.
    m_id = kNoLayerId;
    hide();
}

void InPlaceTextEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // The focus moves to the host first. Whichever of the resulting focus-out or the explicit
        // finish() runs first reports the words, and the other returns early because the id is
        // already cleared.
        if (parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
        finish();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InPlaceTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A context menu (cut, copy, paste) keeps the edit going.
    if (event->reason() != Qt::PopupFocusReason)
        finish();
}

void InPlaceTextEditor::wheelEvent(QWheelEvent* event)
{
    // Ctrl+wheel zooms the design around the mouse even over the words being edited.
    if ((event->modifiers() & Qt::ControlModifier) && parentWidget()) {
        // The position is mapped into host coordinates so the host zooms around the point under
        // the mouse; the copy keeps the deltas, buttons, modifiers and phase, and accepting the
        // original stops the text from scrolling.
        const QPointF at = mapTo(parentWidget(), event->position());
        QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                              event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(parentWidget(), &forwarded);
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}
