// Captures every message box shown while it lives, and answers questions with
// a chosen reply.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace korvan::test {

class CapturedBoxes : public korvan::CMessagePresenter {
  public:
    struct Box {
        std::string caption, text;
        Buttons buttons = ok;
    };
    explicit CapturedBoxes(bool answer = false) : answer_(answer) {
        previous_ = SetMessagePresenter(this);
    }
    ~CapturedBoxes() override { SetMessagePresenter(previous_); }
    bool Present(const std::string& caption, const std::string& text, Buttons buttons,
                 bool) override {
        boxes.push_back({caption, text, buttons});
        return buttons == ok ? true : answer_;
    }
    std::vector<Box> boxes;

  private:
    bool answer_;
    CMessagePresenter* previous_;
};

}  // namespace korvan::test
