#pragma once

#include "designer/ColorAdjust.h"

#include <QDialog>
#include <QImage>

class CurveEditor;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QSpinBox;
class QTabWidget;
class StringTable;

/// The colour-adjustment dialog on one picture: ten pages (contrast, HSV, HSL,
/// RGB, equalize, FFT, gamma, auto-enhance, colour curve, levels), each with its
/// controls, the original beside a live preview of what OK will do: every page
/// whose controls left their starting values, applied in page order, whichever
/// page is shown (showing a page changes nothing; the pages whose starting
/// values would change the picture have a box that switches them on). The
/// preview works on a copy no larger than kPreviewMaxSide so that dragging a
/// control stays fluid; OK applies the same to the full-size picture, which the caller then reads with result() from its `accepted`
/// handler. Cancel or closing the window leaves the picture alone (result() stays
/// null). Shown with open(); the dialog deletes itself when it closes.
class ColorAdjustDialog : public QDialog {
    Q_OBJECT
public:
    enum Page { Contrast, Hsv, Hsl, Rgb, Equalize, Fft, Gamma, AutoEnhance, Curve, Levels, PageCount };
    static constexpr int kPreviewMaxSide = 320;

    ColorAdjustDialog(const QImage& picture, const StringTable& strings, QWidget* parent = nullptr);

    /// The adjusted full-size picture after OK; null before, and after Cancel.
    QImage result() const { return m_result; }
    /// The adjustment the shown page's controls give now.
    ColorAdjust::Adjustment currentAdjustment() const;
    /// What OK applies, in order: the pages changed from their starting values.
    QList<ColorAdjust::Adjustment> chosenAdjustments() const;
    /// The preview as last computed (the downscaled copy, adjusted).
    const QImage& preview() const { return m_preview; }
    /// The downscaled copy the preview is computed from.
    const QImage& previewSource() const { return m_previewSource; }

    Page currentPage() const;
    void setCurrentPage(Page page);
    /// Every page's controls back to their starting values: the picture as it was.
    void resetAllPages();

signals:
    /// The preview was computed again.
    void previewChanged();

public slots:
    void accept() override;

private:
    void buildPages();
    QWidget* newPage(Page page, const QString& titleKey);
    QSpinBox* addIntRow(QWidget* page, const QString& name, const QString& captionKey, int min, int max, int value);
    QDoubleSpinBox* addDoubleRow(QWidget* page, const QString& name, const QString& captionKey, double min,
                                 double max, double value, int decimals, double sliderScale);
    void updatePreview();
    ColorAdjust::Adjustment adjustmentOf(Page page) const;
    bool pageChanged(Page page) const;
    void resetPage(QWidget* page);
    QCheckBox* useBoxOf(const QWidget* page) const;
    void switchOnPageOf(QObject* control);
    QImage applyChosen(const QImage& picture) const;

    const StringTable& m_strings;
    QImage m_original;
    QImage m_previewSource;
    QImage m_preview;
    QImage m_result;
    bool m_resetting = false;

    QTabWidget* m_pages = nullptr;
    QWidget* m_originalPane = nullptr;
    QWidget* m_previewPane = nullptr;
    QDialogButtonBox* m_buttons = nullptr;

    QSpinBox* m_contrast = nullptr;
    QSpinBox* m_brightness = nullptr;
    QSpinBox* m_hsvHue = nullptr;
    QSpinBox* m_hsvSaturation = nullptr;
    QSpinBox* m_hsvValue = nullptr;
    QSpinBox* m_hslHue = nullptr;
    QSpinBox* m_hslSaturation = nullptr;
    QSpinBox* m_hslLightness = nullptr;
    QSpinBox* m_red = nullptr;
    QSpinBox* m_green = nullptr;
    QSpinBox* m_blue = nullptr;
    QComboBox* m_fftFilter = nullptr;
    QSpinBox* m_fftRadius = nullptr;
    QDoubleSpinBox* m_gamma = nullptr;
    QDoubleSpinBox* m_clip = nullptr;
    QCheckBox* m_perChannel = nullptr;
    QComboBox* m_curveChannel = nullptr;
    CurveEditor* m_curve = nullptr;
    QSpinBox* m_inputBlack = nullptr;
    QSpinBox* m_inputWhite = nullptr;
    QDoubleSpinBox* m_levelsGamma = nullptr;
    QSpinBox* m_outputBlack = nullptr;
    QSpinBox* m_outputWhite = nullptr;
};
