#pragma once
// The trailer view. This platform has no embedded web view: the page is built and kept, the video
// address goes to the URL opener, and the view closes at once, telling its delegate.
#include <string>

#include "platform/app/UIViewController.h"

class GameEngineVideoViewControllerDelegate {
public:
    virtual ~GameEngineVideoViewControllerDelegate() = default;
    virtual void videoViewControllerDidFinish() = 0;
};

class GameEngineVideoViewController : public UIViewController {
public:
    // Shows the video over `presenter` (may be nullptr): loads, opens the address and closes.
    void presentFrom(UIViewController* presenter);

    void viewDidLoad() override;
    void embedYouTube();
    void closeModal();

    const std::string& videoURL() const { return _videoURL; }
    void setVideoURL(const std::string& v) { _videoURL = v; }
    const std::string& videoHTML() const { return _videoHTML; }
    void setVideoHTML(const std::string& v) { _videoHTML = v; }
    // Not retained.
    NSObject* delegate() const { return _delegate; }
    void setDelegate(NSObject* d) { _delegate = d; }

protected:
    ~GameEngineVideoViewController() override = default;

private:
    std::string _videoURL;
    std::string _videoHTML;
    NSObject* _delegate = nullptr;
    UIViewController* _presenter = nullptr;
};
