#include "framework/online/GameEngineMoreGamesNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/widgets/GameEngineLabelFit.h"
#include "platform/app/UIApplication.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a downloaded picture of that name is kept.
std::string pictureFile(const std::string& name) { return GameEngineDownloadedPictures::pathOf(name); }

bool inBundle(const std::string& name) {
    return platform::fileExists(QNFileUtils::sharedFileUtils()->bundle() + "/" + name);
}

UIViewController* rootViewController() {
    UIWindow* window = nullptr;
    if (UIApplicationDelegate* delegate = UIApplication::sharedApplication()->delegate())
        if (auto* app = dynamic_cast<GameEngineAppDelegate*>(delegate)) window = app->window();
    if (!window) window = UIWindow::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

// The configuration's share for the lines its list and their previews cause: an entry is put on its
// layer at every opening of the list.
std::shared_ptr<platform::LogBudget> listLines() {
    const GameEngineConfigLines* lines = GameEngineAppConfig::currentLines();
    return lines ? lines->list : nullptr;
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (const std::shared_ptr<platform::LogBudget> lines = listLines()) {
        lines->vlog(format, args);
    } else {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        platform::logLine(line);
    }
    va_end(args);
}

// The configuration of the moment: a preview that failed is not asked again while it stays.
uint64_t configuration() { return gameEngineAppConfig ? gameEngineAppConfig->generation() : 0; }

void removeNode(QNNode* node) {
    if (node && node->parent()) node->removeFromParentAndCleanup(true);
}

// The list's font, or the one of its look that carries more scripts when the text has a letter
// only that one has: its larger page is loaded only for such texts.
std::string fontShowing(const std::string& text, const std::string& font, const std::string& more) {
    QNBMFontConfiguration* base = loadFontConfiguration(font);
    if (!base) return font;
    const std::u16string t = qnUTF16FromUTF8(gameEngineUTF8Prefix(text, kGameEngineLabelFitMaxBytes));
    QNBMFontConfiguration* wider = nullptr;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == 0xFFFD || base->shownCharacter(t, i) != 0xFFFD) continue;
        if (!wider && !(wider = loadFontConfiguration(more))) return font;
        if (wider->characterSet().test(t[i])) return more;
    }
    return font;
}

}  // namespace

GameEngineMoreGamesNode::~GameEngineMoreGamesNode() = default;

bool GameEngineMoreGamesNode::init() {
    _scaleFactor = gameEngineDevice && gameEngineDevice->isIPad() ? 2.0f : 1.0f;
    return true;
}

bool GameEngineMoreGamesNode::isPreviewFileName(const std::string& name) {
    // One the downloaded pictures' store could never keep would be asked for, and refused, each time.
    if (!GameEngineDownloadedPictures::isKeptName(name) || name[0] == '.' || name.find('\\') != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (std::iscntrl(c)) return false;
    return endsWith(name, ".png") || endsWith(name, ".jpg") || endsWith(name, ".jpeg");
}

bool GameEngineMoreGamesNode::isTrailerID(const std::string& id) {
    if (id.empty()) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool GameEngineMoreGamesNode::hasTrailer() const {
    return !_trailerPath.empty() && !gameEngineOnlineSetting("VIDEO_SITE").empty();
}

bool GameEngineMoreGamesNode::addToLayer(QNLayer* layer) {
    if (_iTunesPath.empty()) return false;
    _layer = layer;
    _image = gameEngineDevice && gameEngineDevice->isRetinaDevice() ? _imageHD : _imageSD;
    if (!isPreviewFileName(_image)) {
        if (!_image.empty()) say("GameEngineMoreGames: ignored preview name '%s'", platform::logText(_image).c_str());
        _image.clear();
    }
    // A downloaded one is known from the store's list: the main thread looks at no file of the
    // documents folder.
    if (!_image.empty() && (inBundle(_image) || GameEngineDownloadedPictures::shared().holds(_image, previewAddress()))) {
        updateImage();
    } else if (_downloadDisabled) {
        _layer = nullptr;
        return false;
    } else if (!_image.empty()) {
        // Asked of the texture cache first, which knows an address refused before (a download past
        // its cap); without an image server there is nothing to ask. One under way shows when it
        // ends; one that failed is not asked again for this configuration.
        if (previewAddress().empty()) downloadPreview();
        else if (!previewAsked(previewAddress())) updateImage(false);
    }
    if (layer) {
        fitTexts();
        if (_title) layer->addChild(_title.get());
        if (_description) layer->addChild(_description.get());
        _spriteGetIt = QNSprite::spriteWithFile("buttonBuy.png");
        _spriteTrailer = QNSprite::spriteWithFile("watchTrailer.png");
        if (_spriteGetIt) layer->addChild(_spriteGetIt.get());
        if (_spriteTrailer) {
            layer->addChild(_spriteTrailer.get());
            if (!hasTrailer()) _spriteTrailer->setVisible(false);
        }
    }
    return true;
}

// Texts from outside, held to the column beside the preview: the title to one line (the row has
// room for no more above the description), made smaller or cut; the description to two. Fitted once
// for the texts and the column: the list opened again shows what was chosen then.
void GameEngineMoreGamesNode::fitTexts() {
    const float column = textColumnWidth();
    _title = QNLabelBMFont::labelWithString("", fontShowing(_textHeader, "americanPurposeBig.fnt",
                                                             "americanPurposeBigExtended.fnt"));
    _description = QNLabelBMFont::labelWithString("", fontShowing(_textDescription, "americanPurposeSmall.fnt",
                                                                   "americanPurposeSmallExtended.fnt"));
    if (_fitted && _fittedHeader == _textHeader && _fittedDescription == _textDescription && _fittedColumn == column) {
        gameEngineShowFitted(_title.get(), _fittedTitle, column);
        gameEngineShowFitted(_description.get(), _fittedDescriptionText, column);
    } else {
        _fittedTitle = gameEngineFitLabel(_title.get(), _textHeader, column, 1, kTitleMinScale);
        _fittedDescriptionText = gameEngineFitLabel(_description.get(), _textDescription, column, 2);
        _fitted = _title && _description;
        _fittedHeader = _textHeader;
        _fittedDescription = _textDescription;
        _fittedColumn = column;
    }
    if (_title) {
        _title->setAnchorPoint(CGPointMake(0, 0.5f));
        _title->setColor(_qnColor3B{0, 0, 0});
    }
    if (_description) {
        _description->setAnchorPoint(CGPointMake(0, 0));
        _description->setColor(_qnColor3B{0, 0, 0});
    }
}

float GameEngineMoreGamesNode::textColumnWidth() const {
    const float screenWidth = gameEngineDevice ? gameEngineDevice->logicalScreenSize().width : 480;
    return screenWidth - (kTextColumnX + kTextColumnMargin) * _scaleFactor;
}

float GameEngineMoreGamesNode::depth() const {
    float lowest = float(_yPos);
    for (QNNode* node : {static_cast<QNNode*>(_preview.get()), static_cast<QNNode*>(_title.get()),
                         static_cast<QNNode*>(_description.get()), static_cast<QNNode*>(_spriteGetIt.get()),
                         static_cast<QNNode*>(_spriteTrailer.get())})
        if (node && node->parent() && node->visible()) lowest = std::min(lowest, node->boundingBox().origin.y);
    return float(_yPos) - lowest;
}

std::string GameEngineMoreGamesNode::previewAddress() const {
    const std::string host = gameEngineOnlineSetting("MOREGAMES_IMAGE_HOST");
    return host.empty() ? std::string() : "http://" + host + "/" + _image;
}

bool GameEngineMoreGamesNode::previewAsked(const std::string& address) const {
    return address == _previewUnderWay || (address == _previewFailed && _previewFailedFor == configuration());
}

void GameEngineMoreGamesNode::downloadPreview() {
    const std::string address = previewAddress();
    if (address.empty()) {
        say("GameEngineMoreGames: no image server set for '%s'", platform::logText(_image).c_str());
        return;
    }
    if (previewAsked(address)) return;
    _previewUnderWay = address;
    _previewUnderWayName = _image;
    GameEngineDownloadedPictures::shared().download(address, _image, this);
}

void GameEngineMoreGamesNode::updateImage() { updateImage(false); }

void GameEngineMoreGamesNode::updateImage(bool downloadedNow) {
    if (_preview || _image.empty()) return;
    if (inBundle(_image)) {
        say("GameEngineMoreGames: use pre-bundled more games image '%s'", platform::logText(_image).c_str());
        showPreview(QNSprite::spriteWithFile(_image));
        return;
    }
    // One downloaded is used without a line: the list is opened again and again.
    const std::string file = pictureFile(_image);
    // Bytes from outside: decoded on the texture cache's loading thread, shown when they are there,
    // reduced there to the pixels the preview is drawn at.
    Ref<GameEngineMoreGamesNode> self(this);
    const std::string image = _image;
    const bool downloadAllowed = !_downloadDisabled;
    const float contentScale = QNDirector::sharedDirector()->contentScaleFactor();
    const auto widthDrawn = static_cast<size_t>(std::lround(120 * _scaleFactor * std::max(contentScale, 1.0f)));
    QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
        file, previewAddress(), downloadedNow,
        [self, image, downloadedNow, downloadAllowed](const QNTextureCache::OutsideLoad& load) {
            // Taken off its layer, or showing another picture, meanwhile.
            if (!self->_layer || self->_image != image || self->_preview) return;
            using Result = QNTextureCache::OutsideResult;
            if (load.texture) {
                self->showPreview(QNSprite::spriteWithTexture(load.texture));
            } else if (!downloadedNow && downloadAllowed &&
                       (load.result == Result::Missing ||
                        (load.result == Result::Skipped &&
                         load.refusedAddress != QNRefusedPictures::addressKey(self->previewAddress())))) {
                // Not fetched yet, or refused when it came from elsewhere: the picture named now may be
                // another.
                self->downloadPreview();
            }
        },
        // Only a picture the store downloaded is read: a file it does not list is none of the game's.
        widthDrawn, downloadedNow || GameEngineDownloadedPictures::shared().holds(image, previewAddress()), listLines());
}

void GameEngineMoreGamesNode::showPreview(QNSprite* sprite) {
    if (!sprite || sprite->contentSize().width <= 0) return;
    _preview = sprite;
    _preview->setScale(120 * _scaleFactor / sprite->contentSize().width);
    if (_layer) _layer->addChild(_preview.get());
    setYPosition(_yPos);
}

void GameEngineMoreGamesNode::downloadFinished(GameEngineDownload* download) {
    // The list may have been closed meanwhile, or the entry given another preview.
    const bool current = download->url() == _previewUnderWay;
    const std::string name = current ? _previewUnderWayName : _image;
    if (current) _previewUnderWay.clear();
    if (download->isFinished() && !download->hasFailed()) {
        // One the store kept from that address already is no download: shown as any kept one.
        if (!download->wasKept())
            say("GameEngineMoreGamesNode: Downloaded image '%s'", platform::logText(name).c_str());
        if (_layer && _image == name) updateImage(true);
    } else {
        say("GameEngineMoreGamesNode: Failed to download '%s'", platform::logText(download->url()).c_str());
        if (current) {
            _previewFailed = download->url();
            _previewFailedFor = configuration();
        }
        // Past the cap it would come the same again: asked for once while the address stays.
        if (download->passedCap() && !name.empty())
            QNTextureCache::sharedTextureCache()->rememberRefusedAddress(pictureFile(name), download->url(),
                                                                        download->error());
    }
}

void GameEngineMoreGamesNode::setYPosition(int y) {
    _yPos = y;
    const float s = _scaleFactor, fy = float(y);
    if (_preview) _preview->setPosition(CGPointMake(120 * s, fy));
    if (_title) _title->setPosition(CGPointMake(kTextColumnX * s, fy + 45 * s));
    if (_description) _description->setPosition(CGPointMake(kTextColumnX * s, fy - 15 * s));
    if (_spriteGetIt) _spriteGetIt->setPosition(CGPointMake(270 * s, fy - 44 * s));
    if (_spriteTrailer) _spriteTrailer->setPosition(CGPointMake(390 * s, fy - 44 * s));
}

void GameEngineMoreGamesNode::removeFromLayer() {
    removeNode(_preview.get());
    removeNode(_title.get());
    removeNode(_description.get());
    removeNode(_spriteGetIt.get());
    removeNode(_spriteTrailer.get());
    _preview = nullptr;
    _title = nullptr;
    _description = nullptr;
    _spriteGetIt = nullptr;
    _spriteTrailer = nullptr;
    _image.clear();
    _layer = nullptr;
}

bool GameEngineMoreGamesNode::handleTouch(CGPoint p) {
    if (!_preview || !_spriteGetIt) return false;
    const float s = _scaleFactor;
    const CGPoint pp = _preview->position();
    const float ph = _preview->contentSize().height;
    const float bandY = pp.y / s - ph / (2 * s) - 5;
    if (p.y < bandY || p.y > bandY + ph / s + 10) return false;
    const float buyEnd = _spriteGetIt->position().x / s + _spriteGetIt->contentSize().width / (2 * s);
    const float screenW = (gameEngineDevice ? gameEngineDevice->logicalScreenSize().width : 480) / s;
    if (p.x >= 0 && p.x <= buyEnd) {
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        GameEngineAffiliate::Instance()->openAffiliateFor(_iTunesPath, "MOREGAMES");
        return true;
    }
    if (p.x > buyEnd && p.x <= screenW) {
        if (!hasTrailer()) return false;
        if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
        Ref<GameEngineVideoViewController> video = autoreleased(new GameEngineVideoViewController());
        video->setVideoURL("https://" + gameEngineOnlineSetting("VIDEO_SITE") + "/embed/" + _trailerPath);
        video->setDelegate(this);
        if (gameEngineAudio) gameEngineAudio->stopBackgroundMusic(false);
        video->presentFrom(rootViewController());
        return true;
    }
    return false;
}

void GameEngineMoreGamesNode::videoViewControllerDidFinish() {
    if (!gameEngineAudio) return;
    gameEngineAudio->stopBackgroundMusic(false);
    gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
    gameEngineAudio->setBackgroundMusicVolume(1.0f);
}
