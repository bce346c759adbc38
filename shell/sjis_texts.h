// The shell's own texts, as the Shift-JIS bytes the engine uses inside (the UTF-8 form is above each).
#pragma once

// エラー
inline constexpr char kTextError[] = "\203G\203\211\201[";
// Windows95/NT3.5/NT4 では起動できません。
inline constexpr char kTextOldWindows[] = "Windows95/NT3.5/NT4 \202\305\202\315\213N\223\256\202\305\202\253\202\334\202\271\202\361\201B";
// 画面サイズが対応していません。
inline constexpr char kTextScreenSize[] = "\211\346\226\312\203T\203C\203Y\202\252\221\316\211\236\202\265\202\304\202\242\202\334\202\271\202\361\201B";
// ウィンドウが生成できませんでした。
inline constexpr char kTextNoWindow[] = "\203E\203B\203\223\203h\203E\202\252\220\266\220\254\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// 終了します。よろしいですか？
inline constexpr char kTextQuitConfirm[] = "\217I\227\271\202\265\202\334\202\267\201B\202\346\202\353\202\265\202\242\202\305\202\267\202\251\201H";
// エンジン設定
inline constexpr char kTextConfigTool[] = "\203G\203\223\203W\203\223\220\335\222\350";
