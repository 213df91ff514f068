/*
 * Offsets Txt::StateOn by the state code: state 2 (Fault) reads StateOn + 2.
 */
#include "i18n/state_text.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

QString StateText(int state)
{
    if (state < 0 || state > 3)
        return {};
    return LangText(Txt::StateOn + state);
}
