#pragma once

#include "app/pages/LayerPage.h"
#include "designer/DitherChoice.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

/// The Image page: how a picture or photo layer is reduced to the badge's
/// colours (None or Dither, the dithering method and its options) and the
/// Color Adjust button. None goes with the method None, Dither with any other
/// (Floyd-Steinberg 0.75 when Dither is chosen over None). Off for layers that
/// are not pictures or photos: nothing else is ever dithered.
class ImagePage : public LayerPage {
    Q_OBJECT
public:
    ImagePage(const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;
    void fillLists() override;
    void updateEnables() override;
    QString undoText() const override;
    LayerEditStep editStep() const override { return m_step; }

    /// The choice the controls show; nullopt before a picture was shown.
    std::optional<DitherChoice> shownChoice() const;

signals:
    /// The Color Adjust button was clicked.
    void colorAdjustRequested();

private:
    /// The checked style item, -1 when none is.
    int styleIndex() const;
    void checkNone();
    void showChoice(const DitherChoice& choice);
    void setStrength(int percent);
    /// Reports a user's change, named by its string key, as one step (or as
    /// part of a slider's burst).
    void report(const char16_t* undoKey, LayerEditStep step = LayerEditStep::Single);

    QGroupBox* rgStyles;
    QButtonGroup* rgStylesButtons;
    QRadioButton* rgStylesItem1;
    QRadioButton* rgStylesItem2;
    QGroupBox* grpDither;
    QLabel* lblDitherMethod;
    QComboBox* cbbDitherMethod;
    QCheckBox* chkSerpentine;
    QCheckBox* chkPerceptual;
    QLabel* lblDitherStrength;
    QSlider* sldDitherStrength;
    QSpinBox* edtDitherStrength;
    QPushButton* btnColorAdjust;

    bool m_isPicture = false;
    /// The slider is held down and already reported a move: the next move
    /// joins that step.
    bool m_burstOpen = false;
    /// The change being reported (set only while edited() is emitted).
    const char16_t* m_undoKey = nullptr;
    LayerEditStep m_step = LayerEditStep::Single;
};
