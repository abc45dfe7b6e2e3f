import { describe, expect, it } from "vitest";
import { applyRetractionMarkers, renderPlainText, renderTranscriptHtml } from "./renderText";
import { stubRenderers } from "./testRenderers";

const render = (text: string) => renderTranscriptHtml(text, stubRenderers);

describe("applyRetractionMarkers", () => {
  it.each([
    ["First. Second. (+++) Third.", "First. Third."],
    ["Answer: $x=2$ wait (+++) is right.", "Answer: $x=2$ is right."],
    ["It is 5. (+++)", ""],
    ["(+++) , Hello", "Hello"],
    ["One! Two? (+++)! Three", "One! Three"],
    ["A.\nB (+++) C", "A.\nC"],
    ["$$a$$ b (+++) c", "$$a$$ c"],
    ["\\(x\\) y (+++)z", "\\(x\\) z"],
    ["a (+++) b (+++) c", "c"],
    ["Keep. Drop. (+++) Drop too (+++) End.", "Keep. End."],
    ["no marker here", "no marker here"],
    ["", ""],
  ])("%j → %j", (text, want) => expect(applyRetractionMarkers(text)).toBe(want));

  it("stays linear on thousands of markers", () => {
    expect(applyRetractionMarkers("(+++)".repeat(10_000) + "end")).toBe("end");
  });
});

describe("plain text", () => {
  it.each([
    ["Hello — world", "Hello   world"],
    ["a – b ― c", "a   b   c"],
    ["3.5 kg", "3.5 kg"],
    ["It costs 3.14 today.", "It costs 3.14 today.<br>"],
    ["Version 2. 5 items", "Version 2.<br>5 items"],
    ["Dr. Smith", "Dr.<br>Smith"],
    ["I.B.M. and U.S. forces", "I.B.M. and U.S. forces"],
    ["Wait...", "Wait.<br>.<br>.<br>"],
    ["Hi!  \n\n How? Fine", "Hi!<br>How?<br>Fine"],
    ["Line\nnext", "Line<br>next"],
    [".start", ".<br>start"],
    ["全角。句子！", "全角。句子！"],
    ['<script>alert("x")</script>', '&lt;script&gt;alert("x")&lt;/script&gt;'],
    ["a.5", "a.<br>5"],
  ])("%j → %j", (text, want) => expect(renderPlainText(text)).toBe(want));
});

describe("renderTranscriptHtml", () => {
  it.each([
    ["$$a+b$$", '<div class="katex-formula-display-wrap">⟦a+b⟧</div>'],
    ["$$a\n$$", "$$a<br>$$"],
    ["\\[x\ny\\] after", '<div class="katex-formula-display-wrap">⟦x\ny⟧</div> after'],
    ["\\(x\\)is", "⟨x⟩  is"],
    ["$x$is", "⟨x⟩  is"],
    ["$x$ is", "⟨x⟩ is"],
    ["$x$é", "⟨x⟩  é"],
    ["$x$.", "⟨x⟩.<br>"],
    ["$ $", "⟨ ⟩"],
    ["$$", "$$"],
    ["costs $5 and $6", "costs ⟨5 and ⟩  6"],
    ["$a\nb$", "$a<br>b$"],
    ["First. Second. (+++) Third.", "First.<br>Third.<br>"],
    ["It is 5. (+++)", ""],
    ["pi is 3.14", "pi is 3.14"],
    ["``` not a fence", "``` not a fence"],
    ["see ```js\nx<y\n```\nok", 'see <div class="code-block">x&lt;y<br></div>ok'],
    ["```js\nx\n``` ok", "```js<br>x<br>``` ok"],
    ["$<b>$", "⟨<b>⟩"],
  ])("%j → %j", (text, want) => expect(render(text)).toBe(want));

  it("shows an opening delimiter without its close as text", () => {
    const far = "a".repeat(2000);
    expect(render(`\\[${far}\\]`)).toBe(`\\[${far}\\]`);
    const near = "a".repeat(1997);
    expect(render(`\\[${near}\\]`)).toBe(`<div class="katex-formula-display-wrap">⟦${near}⟧</div>`);
    expect(render(`\\(${"b".repeat(500)}\\)`)).toBe(`\\(${"b".repeat(500)}\\)`);
    expect(render(`\\(${"b".repeat(497)}\\)`)).toBe(`⟨${"b".repeat(497)}⟩`);
  });

  it("keeps markup out of everything but the renderers' own output", () => {
    const html = render('<img src=x onerror="alert(1)"></span><div onclick=1>&amp;');
    expect(html).toBe('&lt;img src=x onerror="alert(1)"&gt;&lt;/span&gt;&lt;div onclick=1&gt;&amp;amp;');
  });

  it.each([
    ["a run of dollars", "$".repeat(200_000)],
    ["unclosed display formulas", "\\[".repeat(100_000)],
    ["unclosed inline formulas", "\\(a".repeat(100_000)],
    ["unclosed fences", "```x\n".repeat(50_000)],
    ["dollar pairs without line feeds", "$$a".repeat(100_000)],
  ])("renders %s in one pass", (_, text) => {
    expect(render(text).length).toBeGreaterThan(0);
  });
});
