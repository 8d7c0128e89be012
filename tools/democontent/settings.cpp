// tessaron.dat, mascon.dat, operation.dat and readme.html.
#include <string>

#include "datafile.h"
#include "generator.h"

namespace varnok {

namespace {

// Builds tessaron.dat section by section. Each Tag starts a section, and the Line calls after it
// supply that section's values in order, one per line. Only the frame rate, width and height come
// from ctx.profile; every other value is fixed text.
void WriteTessaron(const Context& ctx) {
  DataFile f;
  f.Line("鉄道運転シミュレータ 設定ファイル（デモデータ）");
  f.Line("タグの次の行から値を読みます。タグ以外の行は読み飛ばされます。");
  f.Line();
  // The five Line calls below must stay in the order named in this tag's description, one field
  // per line. For example, a profile with fps 30 writes "30,1" as the first value and its video
  // width as the third.
  f.Tag("[Disp]", "映像のフレームレート,長さ係数／スタフ位置／映像の幅／映像の高さ／予備");
  f.Line(std::to_string(ctx.profile.fps) + ",1");
  f.Line("560");
  f.Line(std::to_string(ctx.profile.videoWidth));
  f.Line(std::to_string(ctx.profile.videoHeight));
  f.Line("0");
  f.Tag("[Path]", "運転台映像のフォルダ");
  f.Line("movie\\");
  f.Tag("[Forward]").Line("前進");
  f.Tag("[Neutral]").Line("中立");
  f.Tag("[Reverse]").Line("後進");
  // The leading space in this value and the next two is part of the written text, not formatting.
  f.Tag("[Stop]").Line(" 停車");
  f.Tag("[Pass]").Line(" 通過");
  f.Tag("[Stop2]").Line(" 運転停車");
  f.Tag("[Neut]").Line("緩め");
  f.Tag("[Neut2]").Line("切");
  f.Tag("[Apply]").Line("常用");
  f.Tag("[Maintain]").Line("保ち");
  f.Tag("[Remove]").Line("抜取");
  f.Tag("[Hold]").Line("重なり");
  f.Tag("[Hold2]").Line("保持");
  f.Tag("[EB]").Line("非常");
  f.Tag("[Const]").Line("定速");
  f.Tag("[Cars]").Line("両編成");
  f.Tag("[TC]").Line("踏切信号 進行可");
  // A tag with several values chains Line calls, which writes one value per line in call order.
  f.Tag("[Stops]").Line("停止位置まで").Line("信号まで");
  f.Tag("[Doors]").Line("左側ドア扱い").Line("右側ドア扱い");
  f.Tag("[Gears]").Line("中立").Line("変速").Line("直結");
  // Labels are identified by their position, counted from 0, so the array order below is the
  // index. Inserting or removing an entry renumbers every later label. The two placeholder
  // entries, 19 and 22, hold their slots so the labels after them keep their numbers.
  f.Tag("[InfoLabel]", "案内と表示の文言（0番から）");
  const char* labels[] = {
      "　ドア扱いなし停車",                                             // 0: kind 3 station
      "乗降が終わりました。ドアを閉めてください。",                     // 1: one-man boarding done
      "停止信号です。止まってください。",                               // 2: stop-signal pattern
      "停止位置まで",                                                   // 3: 10 km/h pattern
      "制限区間まで",                                                   // 4: upcoming limit
      "（次は ",                                                        // 5: second limit prefix
      "照査)",                                                          // 6: second check suffix
      "制限)",                                                          // 7: second limit suffix
      "左側のドアを選んでから開けてください。（PageUp）",               // 8
      "右側のドアを選んでから開けてください。（PageDown）",             // 9
      "駅での映像が終わるまでお待ちください。",                         // 10: station clip
      "ATSが動作しました。ブレーキを非常位置にして停車してください。",  // 11
      "停車しました。非常位置のまま R キーでATSを復帰してください。",   // 12
      "ATS警報です。ブレーキをかけて Space キーで確認してください。",   // 13
      "EB装置が動作します。何か操作してください。",                     // 14
      "注意信号です。55km/h以下に減速してください。",                   // 15
      "減速信号です。75km/h以下に減速してください。",                   // 16
      "警戒信号です。25km/h以下に減速してください。",                   // 17
      "駅が近づいています。ブレーキの準備をしてください。",             // 18
      "（予備）",                                                       // 19
      "ATSが切れています。列車設定でATSを入れてください。",             // 20
      "終点です。お疲れさまでした。",                                   // 21
      "（予備）",                                                       // 22
      "確認ボタン（Space）でATSのチャイムを止めてください。",           // 23
  };
  // Writes all 24 labels, one per line, in array order.
  for (const char* l : labels) f.Line(l);
  // In this function, End follows only this label list; the single- and multi-value tags before
  // and after it close without it.
  f.End();
  f.Tag("[Start]").Line("運転開始(&S)");
  f.Tag("[Move]").Line("駅へ移動(&M)");
  f.Tag("[Display]").Line("表示(&D)");
  f.Tag("[Control]").Line("コントローラ(&C)");
  f.Tag("[Save]").Line("保存(&V)");
  f.Save(ctx.Path("tessaron.dat"));
}

// Writes mascon.dat: one code per line, then End, then a Japanese note that names the controls in
// the same order as the codes.
void WriteMascon(const Context& ctx) {
  // A plausible serial master controller: four-letter codes, one per position.
  DataFile f;
  // There are 23 codes: 6 power, 1 neutral, 9 brake, 3 reverser and 4 buttons, matching the
  // 6+1+9+3+4 entries in the note written after End. Only a code's position in this array ties it
  // to a control, so reordering the codes silently changes which control each one means.
  const char* codes[] = {"TSA55", "TSA65", "TSA75", "TSA85", "TSA95", "TSA96",  // P1..P6
                         "TSA50",                                               // N
                         "TSA45", "TSA35", "TSA25", "TSA15", "TSE99", "TSB40",  // B1..B6
                         "TSB30", "TSB20", "TSB10",                             // B7..B9
                         "TSG99", "TSG50", "TSG00",                             // reverser F N R
                         "TSX00", "TSY00", "TSZ00", "TSW00"};                   // buttons
  // Writes each code on its own line.
  for (const char* c : codes) f.Line(c);
  f.End();
  f.Line("上から順に 力行1～6, 中立, ブレーキ1～9, 前進, 中立, 後進, ATS確認, 警笛, ドア, 放送");
  f.Save(ctx.Path("mascon.dat"));
}

// Writes operation.dat as a heading line followed by the key guide. Empty strings in the array
// become blank lines between groups, and no End is written.
void WriteOperation(const Context& ctx) {
  DataFile f;
  f.Line("操作説明");
  const char* lines[] = {
      "【運転の始め方】",
      "  列車を選ぶとすぐに運転が始まります。",
      "  メニューの「一時停止(S)」で一時停止、「運転再開(S)」で再開します。",
      "  右下の「戻る」で路線の選択に戻ります。",
      "",
      "【逆転器】",
      "  F 前進  N 中立  B 後進（停車中のみ）",
      "",
      "【ワンハンドル・共通】",
      "  8 / Z  力行側へ（ノッチを進める）",
      "  2 / A  ブレーキ側へ",
      "  5      ノッチ切・ブレーキ緩め",
      "  0 / Q  非常ブレーキ",
      "  マウスホイール 下で力行側、上でブレーキ側",
      "",
      "【ツーハンドル車】",
      "  Z / A  主幹制御器 進め／戻し",
      "  , / .  ブレーキ 緩め／込め",
      "  /      非常ブレーキ",
      "",
      "【保安装置】",
      "  Space  ATS確認",
      "  R      ATS復帰（停車中、非常位置で）",
      "  F4     （押している間）限流値アップ",
      "",
      "【デッドマン装置（EB装置）】",
      "  走行中にキー操作がないまま 60 秒たつとベルが鳴ります。",
      "  何かキーを押すと止まります。65 秒で非常ブレーキがかかり、",
      "  0 (非常) で解除し、5 で緩めます。",
      "",
      "【停止位置を行き過ぎたら】",
      "  B で後進にして少し力行し、停止位置の範囲内に止めます。",
      "",
      "【警笛・ドア・放送】",
      "  3 / 6  警笛（押している間）   9 連続警笛",
      "  7 / D  ドア開閉（ワンマン時）",
      "  PageUp / PageDown  ドアの左右を選ぶ",
      "  C / 1  次の車内放送   -  放送を一つ戻す",
      "  4      車掌ブザー・戸閉め予告（列車による）",
      "",
      "【喚呼】",
      "  Enter  指差喚呼（信号・標識・制限・踏切）",
      "",
      "【その他】",
      "  T      定速運転",
      "  S / X / W  変速レバー（手動変速の気動車）・抑速ノッチ（電車）",
      "  F2     エンジン始動（Shift+F2 で停止）",
      "  F3     数値表示ウィンドウ",
      "  F5     列車設定（ATS・エンジン）",
      "  ScrollLock  テンキーの 2 と 8 を入れ替え",
      "  Shift+↑↓  運転台表示を上下に移動",
      "  F11 / Alt+Enter  全画面表示の切り替え",
      "",
      "【メニュー】",
      "  表示 → かんたん運転台  マウスで運転するボタンとノッチ表示",
      "  表示 → 操作説明  この説明（開いたままでもキーで運転できます）",
      "  保存 → 運転状態を保存／復元  三つのスロットに保存",
  };
  // The lines are written verbatim in array order, including their leading spaces.
  for (const char* l : lines) f.Line(l);
  f.Save(ctx.Path("operation.dat"));
}

// Writes readme.html from a single raw string literal. The acceleration, braking-distance and
// current figures in its tables are fixed text; nothing here computes them from train data at run
// time.
void WriteReadme(const Context& ctx) {
  std::string h = R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="Shift_JIS">
<title>鉄道運転シミュレータ デモ路線の手引き</title>
<style>
body { font-family: "Noto Sans CJK JP", sans-serif; max-width: 52em; margin: 2em auto; line-height: 1.7; color: #222; }
h1 { border-bottom: 3px solid #1e5aaa; }
h2 { color: #1e5aaa; margin-top: 1.6em; }
table { border-collapse: collapse; }
td, th { border: 1px solid #aaa; padding: 0.2em 0.7em; }
th { background: #e8eef8; }
kbd { border: 1px solid #888; border-radius: 3px; padding: 0 0.3em; background: #f4f4f4; }
</style>
</head>
<body>
<h1>鉄道運転シミュレータ デモ路線の手引き</h1>
<p>このデータは、運転台映像・運転台パネル・音声をすべてプログラムで描画・合成した架空の鉄道です。
湖東線と山吹線の二つの路線を、二種類の電車（1000系・3000系）と気動車（キハ20形）で運転できます。</p>

<h2>運転のしかた</h2>
<ol>
<li>タイトル画面をクリックし、路線を選びます。</li>
<li>運転する列車の絵をクリックします。右クリックすると、好きな列車データファイルを選べます。</li>
<li>運転画面が開いたら、逆転器を前進（<kbd>F</kbd>）にし、<kbd>8</kbd> でノッチを進めて発車します。</li>
<li>駅が近づいたら <kbd>2</kbd> でブレーキをかけ、停止位置目標に合わせて止まります。停止位置の前後に許容範囲があります。</li>
<li>ドアが閉まり、発車時刻になったら次の駅へ向かいます。信号と速度制限を守ってください。</li>
</ol>

<h2>キー操作</h2>
<table>
<tr><th>キー</th><th>はたらき</th></tr>
<tr><td><kbd>F</kbd> <kbd>N</kbd> <kbd>B</kbd></td><td>逆転器 前進・中立・後進</td></tr>
<tr><td><kbd>8</kbd> <kbd>Z</kbd></td><td>力行側へ（ノッチを進める）</td></tr>
<tr><td><kbd>2</kbd> <kbd>A</kbd></td><td>ブレーキ側へ</td></tr>
<tr><td><kbd>5</kbd></td><td>ノッチ切・ブレーキ緩め</td></tr>
<tr><td><kbd>0</kbd> <kbd>Q</kbd></td><td>非常ブレーキ</td></tr>
<tr><td><kbd>,</kbd> <kbd>.</kbd> <kbd>/</kbd></td><td>ツーハンドル車のブレーキ 緩め・込め・非常</td></tr>
<tr><td><kbd>Space</kbd> / <kbd>R</kbd></td><td>ATS確認 / ATS復帰</td></tr>
<tr><td><kbd>3</kbd> <kbd>6</kbd> / <kbd>9</kbd></td><td>警笛 / 連続警笛</td></tr>
<tr><td><kbd>7</kbd> <kbd>D</kbd></td><td>ドア開閉（ワンマン運転のとき）</td></tr>
<tr><td><kbd>C</kbd> <kbd>1</kbd> / <kbd>-</kbd></td><td>次の車内放送 / 一つ戻す</td></tr>
<tr><td><kbd>Enter</kbd></td><td>指差喚呼</td></tr>
<tr><td><kbd>T</kbd></td><td>定速運転</td></tr>
<tr><td><kbd>F3</kbd></td><td>数値表示ウィンドウ</td></tr>
</table>

<h2>路線</h2>
<table>
<tr><th>メニュー</th><th>路線・種別</th><th>内容</th></tr>
<tr><td>1</td><td>湖東線 快速急行</td><td>港町→城山。北浜のみ停車。ATS-P区間、先行列車あり。</td></tr>
<tr><td>2</td><td>湖東線 快速</td><td>港町→城山。青葉台・緑ヶ丘を通過。北浜で対向列車の通過待ち映像。</td></tr>
<tr><td>3</td><td>山吹線 快速</td><td>城山→峠口。滝ノ沢を通過。急勾配とトンネルのある山岳線。</td></tr>
<tr><td>4</td><td>湖東線 普通</td><td>港町→城山。各駅停車（6両）。</td></tr>
<tr><td>5</td><td>山吹線 普通</td><td>城山→峠口。ワンマン運転：ドアの開閉と車内放送を運転士が扱います。</td></tr>
</table>

<h2>列車</h2>
<table>
<tr><th>ファイル</th><th>列車</th><th>特徴</th></tr>
<tr><td>train_1000*.dat</td><td>1000系 通勤電車</td><td>VVVFインバータ制御、電気指令式ブレーキ（回生ブレンディング）、ワンハンドル。</td></tr>
<tr><td>train_3000*.dat</td><td>3000系 近郊電車</td><td>抵抗制御、電磁直通ブレーキ・自動空気ブレーキ、ツーハンドル、抑速ブレーキ。</td></tr>
<tr><td>train_kiha20*.dat</td><td>キハ20形 気動車</td><td>液体式（自動変速・手動変速）。右クリックで選んで運転します。</td></tr>
</table>

<h2>運転諸元（平坦線での実測）</h2>
<p>起動加速度、0→40・0→80 km/h の時間（ノッチ投入から）、常用最大・非常ブレーキで 60 / 80 km/h から止まるまでの距離、
最大減速度、80 km/h での惰行による速度低下、力行電流の最大値です。</p>
<table>
<tr><th>列車</th><th>起動加速度 km/h/s</th><th>0→40 秒</th><th>0→80 秒</th><th>常用最大 停止距離 60 / 80 m</th><th>非常 停止距離 60 / 80 m</th><th>減速度 常用 / 非常 km/h/s</th><th>惰行 km/h/分</th><th>最大電流</th></tr>
<tr><td>1000 (4両)</td><td>2.9</td><td>13.9</td><td>38.4</td><td>134 / 228</td><td>129 / 220</td><td>4.4 / 4.7</td><td>10.4</td><td>－</td></tr>
<tr><td>1000 (6両)</td><td>2.9</td><td>13.9</td><td>38.3</td><td>134 / 229</td><td>129 / 220</td><td>4.4 / 4.7</td><td>9.8</td><td>－</td></tr>
<tr><td>1000 (8両)</td><td>2.9</td><td>13.9</td><td>38.2</td><td>142 / 242</td><td>129 / 221</td><td>4.1 / 4.7</td><td>9.5</td><td>－</td></tr>
<tr><td>3000 (4両)</td><td>2.9</td><td>14.9</td><td>43.7</td><td>144 / 237</td><td>130 / 220</td><td>4.3 / 4.8</td><td>10.1</td><td>374 A</td></tr>
<tr><td>3000 (6両)</td><td>2.9</td><td>14.9</td><td>43.4</td><td>143 / 234</td><td>130 / 220</td><td>4.4 / 4.8</td><td>9.4</td><td>374 A</td></tr>
<tr><td>3000 (8両, 自動空気)</td><td>2.9</td><td>14.9</td><td>43.4</td><td>196 / 314</td><td>130 / 218</td><td>4.1 / 4.9</td><td>9.1</td><td>374 A</td></tr>
<tr><td>キハ20 (AT, 2両)</td><td>1.5</td><td>41.5</td><td>139.5</td><td>193 / 312</td><td>129 / 217</td><td>4.0 / 4.9</td><td>12.0</td><td>－</td></tr>
<tr><td>キハ20 (MT, 1両)</td><td>1.5</td><td>41.8</td><td>151.3</td><td>192 / 309</td><td>128 / 216</td><td>4.0 / 4.9</td><td>15.5</td><td>－</td></tr>
</table>

<h2>保安装置</h2>
<p>列車ごとにATS-S（警報・確認扱い）、ATS-P（速度パターン）、車内信号のいずれかを備えています。
警報が鳴ったらブレーキをかけて <kbd>Space</kbd> で確認してください。非常ブレーキで止まったときは、非常位置のまま <kbd>R</kbd> で復帰します。</p>

<h2>このデータについて</h2>
<p>映像・画像・音はすべて varnok-democontent が生成したもので、実在の鉄道とは関係ありません。</p>
</body>
</html>
)";
  // Expands line endings by emitting '\r' before each '\n'. For example, "a\nb" becomes "a\r\nb",
  // and the newline after </html> also gains its '\r'.
  std::string crlf;
  for (char c : h) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The encoding conversion runs after the line endings are expanded, which matches the Shift_JIS
  // charset that the page declares. Unlike the other files, this one is written with WriteBytes
  // rather than DataFile::Save.
  WriteBytes(ctx.Path("readme.html"), ToCp932(crlf));
}

}  // namespace

// Writes the four files one after another. Each helper builds its own DataFile or string and only
// reads ctx, so the helpers share no state and their order does not change any file's contents.
void WriteSettings(Context& ctx) {
  WriteTessaron(ctx);
  WriteMascon(ctx);
  WriteOperation(ctx);
  WriteReadme(ctx);
}

}  // namespace varnok
