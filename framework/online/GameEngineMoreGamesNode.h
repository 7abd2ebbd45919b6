#pragma once
// One entry of the list of the maker's other titles: its store links, texts and preview. On a
// layer it shows the preview (from the bundle, or downloaded from the "MOREGAMES_IMAGE_HOST"
// setting into the downloaded pictures' folder), a title, a description, a buy button and a
// trailer button; taps on the buy area open the store page, taps on the trailer area the trailer
// (video site: the "VIDEO_SITE" setting; empty: no trailers).
#include <cstdint>
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineVideoViewController.h"
#include "framework/widgets/GameEngineLabelFit.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNLayer;

class GameEngineMoreGamesNode : public NSObject,
                                public GameEngineDownloadDelegate,
                                public GameEngineVideoViewControllerDelegate {
public:
    // The texts' column starts here (times the scale factor) and ends this far from the screen's
    // right edge; a title too wide for it is made smaller down to this scale before it is cut.
    static constexpr float kTextColumnX = 225;
    static constexpr float kTextColumnMargin = 10;
    static constexpr float kTitleMinScale = 0.8f;

    bool init();

    // YES when the entry is now on the layer; NO without a store link, or when its preview is
    // missing and may not be downloaded.
    virtual bool addToLayer(QNLayer* layer);
    virtual void removeFromLayer();
    virtual void setYPosition(int y);
    // YES when the entry took the tap (logical points).
    virtual bool handleTouch(CGPoint point);
    // The preview from the bundle now, or from the downloaded pictures' folder when the texture
    // cache's loading thread has decoded it.
    void updateImage();
    void downloadFinished(GameEngineDownload* download) override;
    void videoViewControllerDidFinish() override;

    // A name the downloaded pictures' store can keep, ending ".png", ".jpg" or ".jpeg": the only
    // preview names used.
    static bool isPreviewFileName(const std::string& name);
    // Letters, digits, "-" and "_" only.
    static bool isTrailerID(const std::string& id);

    bool enabled() const { return _enabled; }
    void setEnabled(bool v) { _enabled = v; }
    const std::string& appID() const { return _appID; }
    void setAppID(const std::string& v) { _appID = v; }
    const std::string& iTunesPath() const { return _iTunesPath; }
    void setITunesPath(const std::string& v) { _iTunesPath = v; }
    const std::string& image() const { return _image; }
    const std::string& imageHD() const { return _imageHD; }
    void setImageHD(const std::string& v) { _imageHD = v; }
    const std::string& imageSD() const { return _imageSD; }
    void setImageSD(const std::string& v) { _imageSD = v; }
    bool downloadDisabled() const { return _downloadDisabled; }
    void setDownloadDisabled(bool v) { _downloadDisabled = v; }
    const std::string& textHeader() const { return _textHeader; }
    void setTextHeader(const std::string& v) { _textHeader = v; }
    const std::string& textDescription() const { return _textDescription; }
    void setTextDescription(const std::string& v) { _textDescription = v; }
    const std::string& trailerPath() const { return _trailerPath; }
    void setTrailerPath(const std::string& v) { _trailerPath = v; }
    const std::string& androidPath() const { return _androidPath; }
    void setAndroidPath(const std::string& v) { _androidPath = v; }
    const std::string& amazonPath() const { return _amazonPath; }
    void setAmazonPath(const std::string& v) { _amazonPath = v; }
    int yPos() const { return _yPos; }
    QNLayer* layer() const { return _layer; }
    float scaleFactor() const { return _scaleFactor; }
    QNSprite* preview() const { return _preview.get(); }
    QNSprite* spriteGetIt() const { return _spriteGetIt.get(); }
    QNSprite* spriteTrailer() const { return _spriteTrailer.get(); }
    // The title label: "americanPurposeBig.fnt", or its extended form ("americanPurposeBigExtended.fnt")
    // for a text with letters only that one has; the description likewise in the small font.
    QNLabelBMFont* title() const { return _title.get(); }
    // The description label (description() is the object's own text).
    QNLabelBMFont* descriptionLabel() const { return _description.get(); }
    // The width the title and the description may take, in layer points.
    float textColumnWidth() const;
    // How far below its row's y the entry draws (points), by what it has on its layer.
    float depth() const;

protected:
    ~GameEngineMoreGamesNode() override;

    float _scaleFactor = 1;
    Ref<QNSprite> _preview;
    std::string _image;
    QNLayer* _layer = nullptr;  // the layer keeps its entries, not the other way round
    std::string _iTunesPath;
    std::string _imageHD, _imageSD;
    bool _downloadDisabled = false;
    std::string _textHeader;
    Ref<QNLabelBMFont> _title;
    std::string _textDescription;
    Ref<QNLabelBMFont> _description;
    Ref<QNSprite> _spriteGetIt, _spriteTrailer;
    std::string _trailerPath;
    int _yPos = 0;
    std::string _androidPath, _amazonPath;
    bool _enabled = false;
    std::string _appID;

private:
    bool hasTrailer() const;
    // Where the preview is downloaded from; "" without an image server.
    std::string previewAddress() const;
    // Fetches the preview unless it is being fetched, or failed for the configuration of the moment.
    void downloadPreview();
    bool previewAsked(const std::string& address) const;
    // The texture cache says whether the file is there, or to fetch it.
    void updateImage(bool downloadedNow);
    void showPreview(QNSprite* sprite);
    void fitTexts();

    // What the texts were fitted to, and what the fits chose: shown again while these hold.
    bool _fitted = false;
    std::string _fittedHeader, _fittedDescription;
    float _fittedColumn = 0;
    GameEngineFittedText _fittedTitle, _fittedDescriptionText;

    // The preview's transfer under way (its address and name), and the address that failed last,
    // for which configuration (its generation).
    std::string _previewUnderWay, _previewUnderWayName;
    std::string _previewFailed;
    uint64_t _previewFailedFor = 0;
};
