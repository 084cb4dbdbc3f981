#pragma once

#include "discovery/MWPage.h"

#include <cstdint>

class QCheckBox;

// Step 2: the discovery methods, one check box each; Next needs at least one.
class CMWPage5 : public CMWPage
{
    Q_OBJECT
public:
    explicit CMWPage5(QWidget *parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    int nextId() const override;

private:
    void Toggle(uint32_t method, bool on);
    QCheckBox *AddBox(const char *text, const char *name, uint32_t method);

    std::vector<std::pair<QCheckBox *, uint32_t>> m_boxes;
};
