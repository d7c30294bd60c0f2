// Picture > Threshold: its panel, the preview on the display and the cell
// diameter's estimate.
#include "main_window.h"

#include "kept_choices.h"
#include "panel_scroll.h"
#include "suggestions_panel.h"
#include "threshold_panel.h"
#include "ui_main_window.h"

#include "analysis/count/cell_count.h"

#include <QDockWidget>
#include <QLabel>
#include <QSettings>
#include <QTimer>

void TForm1::setUpThresholdPanel()
{
    thresholdDock_->setObjectName(QStringLiteral("ThresholdDock"));
    // The panel with the cell diameter is taller than many screens leave
    // beside another panel: it scrolls rather than push the window off the
    // screen.
    thresholdDock_->setWidget(new PanelScroll(thresholdPanel_, QStringLiteral("ThresholdScroll")));
    // Shown and hidden by the Threshold command only.
    thresholdDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, thresholdDock_);
    thresholdDock_->hide();
    connect(ui->Threshold1, &QAction::toggled, this, &TForm1::useThreshold);
    connect(thresholdPanel_, &ThresholdPanel::changed, this, &TForm1::applyThreshold);
    connect(thresholdPanel_, &ThresholdPanel::estimateRequested, this, &TForm1::estimateDiameter);
    connect(previews_, &PreviewRunner::ready, this, &TForm1::showPreview);

    restoreKeptChoices();
    connect(thresholdPanel_, &ThresholdPanel::changed, this, &TForm1::keepChoices);
    connect(suggestionsPanel_, &SuggestionsPanel::seedsChanged, this, &TForm1::keepChoices);
}

void TForm1::restoreKeptChoices()
{
    const KeptChoices kept = readKeptChoices(QSettings());
    isletrix::ThresholdRule rule = thresholdPanel_->rule();
    rule.method = kept.method;
    thresholdPanel_->setRule(rule);
    // Nothing kept yet: the diameter stays one nobody chose, estimated
    // when the recipe is first turned on.
    if (kept.recipe.diameter)
        thresholdPanel_->setRecipe(kept.recipe, kept.recipeOn);
    suggestionsPanel_->setSeeds(kept.seeds);
}

void TForm1::keepChoices()
{
    QSettings settings;
    writeKeptChoices(settings, {thresholdPanel_->rule().method, thresholdPanel_->recipeOn(),
                                thresholdPanel_->recipe(), suggestionsPanel_->seeds()});
}

void TForm1::useThreshold(bool on)
{
    if (on) {
        // Beside the picture, which keeps the room it was fitted to.
        if (!thresholdDock_->isVisible())
            showDockBesidePicture(thresholdDock_);
        thresholdDock_->raise(); // its tab, over the Cells panel's
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
        return;
    }
    thresholdDock_->hide();
    previews_->cancel();
    document_.setThreshold(std::nullopt);
    showLeftOutLegend();
    markCountPast();
    checkSuggestions();
    document_.showOpened();
    ui->Image1view->setPicture(document_.display());
    updateLiveCount();
}

void TForm1::applyThreshold()
{
    if (!ui->Threshold1->isChecked() || !document_.samples())
        return;
    document_.setThreshold(thresholdPanel_->rule());
    showLeftOutLegend();
    markCountPast();
    checkSuggestions();
    requestPreview();
    // A big picture's count would take a core from the preview while the
    // slider moves: it waits until the level rests. Meanwhile no count shows.
    const isletrix::Picture& lines = document_.LinesBitmap();
    if (isletrix::exceedsAreaLimit(lines.width(), lines.height())) {
        liveCounts_->cancel();
        liveCountPanel_->clear();
        liveCountDelay_->start();
    } else {
        updateLiveCount();
    }
}

void TForm1::estimateDiameter()
{
    if (!document_.samples())
        return;
    runCommand(tr("Could not estimate the cell diameter."), [this] {
        const auto estimated = isletrix::estimateCellDiameter(*document_.samples(), thresholdPanel_->rule());
        if (!estimated)
            throw isletrix::DiameterUnknown("Too few whole objects stand out to measure: give the diameter.");
        thresholdPanel_->setDiameter(*estimated);
    });
}

void TForm1::requestPreview()
{
    if (!linesSnapshot_ || snapshotVersion_ != document_.linesVersion()) {
        linesSnapshot_ = std::make_shared<const isletrix::Picture>(document_.LinesBitmap());
        snapshotVersion_ = document_.linesVersion();
    }
    const isletrix::PixelRect& drawn = document_.linesDrawn();
    previews_->request({document_.samples(), thresholdPanel_->rule(), thresholdPanel_->level(), linesSnapshot_,
                        {drawn.left, drawn.top, drawn.right, drawn.bottom}, snapshotVersion_,
                        document_.preparedStore()});
}

void TForm1::showPreview(std::shared_ptr<PreviewRunner::Result> result)
{
    if (!document_.threshold())
        return;
    // Lines drawn while it was made would vanish: make it again with them.
    if (result->linesVersion != document_.linesVersion()) {
        requestPreview();
        return;
    }
    if (result->prepared)
        thresholdPanel_->showPrepared(result->prepared, result->level);
    isletrix::Picture shown = document_.showPreview(std::move(result->picture));
    QImage shownImage = ui->Image1view->setImage(std::move(result->image));
    previews_->recycle(std::move(shown), std::move(shownImage));
}
