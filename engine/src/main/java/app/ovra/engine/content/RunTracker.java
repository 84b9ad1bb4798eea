package app.ovra.engine.content;

import java.util.ArrayList;
import java.util.List;

/**
 * The untagged-run bookkeeping of a content pass: where graphics objects begin at the page's top level, which
 * consecutive operators paint only untagged content, and where a run must end or be split so that wrapping it
 * in {@code /Artifact BMC … EMC} nests properly. {@link PaintDetector} tells it what each top-level operator did.
 */
final class RunTracker {
    /** What part of a run painted: its box, text and kinds. */
    private static final class Segment {
        final Bounds box = new Bounds();
        final StringBuilder text = new StringBuilder();
        boolean hasText;
        boolean hasImage;
        int imageW;
        int imageH;

        void merge(Segment o) {
            box.include(o.box);
            if (o.text.length() > 0) {
                ContentPass.appendCapped(text, o.text, ContentPass.MAX_RUN_TEXT);
            }
            hasText |= o.hasText;
            if (!hasImage && o.hasImage) {
                imageW = o.imageW;
                imageH = o.imageH;
            }
            hasImage |= o.hasImage;
        }
    }

    private static final class Run {
        int start;
        int startToken;
        int last;
        int lastToken;
        Segment seg = new Segment();
        /** The run's part before a BT that opened inside it; null when there is none. */
        Segment beforeBt;
        int beforeBtLast;
        int beforeBtLastToken;
        /** First painting operator after the current BT, -1 when none yet. */
        int afterBtFirst = -1;
        int afterBtFirstToken;
    }

    // graphics objects at top level
    private int btOp = -1;
    private int btToken;
    private int pathStartOp = -1;
    private int pathStartToken;
    private int paintedPathStart = -1;
    private int paintedPathStartToken;
    private int lastBreak = -1;

    private final List<UntaggedRun> runs = new ArrayList<>();
    private Run run;
    /** Where the calls are recorded for a later replay; null when they are not. */
    private final OperatorTrace trace;

    RunTracker() {
        this(null);
    }

    RunTracker(OperatorTrace trace) {
        this.trace = trace;
    }

    /** A top-level operator other than marked content is about to run. */
    void beforeOperator(TopOperator op) {
        if (trace != null) {
            trace.before(op);
        }
        switch (op.name) {
            case "BT" -> {
                btOp = op.index;
                btToken = op.firstToken;
                if (run != null) {
                    // Keep what came before this text object apart, in case the run has to be
                    // split when the text object does not end inside it.
                    if (run.beforeBt != null) {
                        run.beforeBt.merge(run.seg);
                    } else {
                        run.beforeBt = run.seg;
                    }
                    run.seg = new Segment();
                    run.beforeBtLast = op.index - 1;
                    run.beforeBtLastToken = op.firstToken - 1;
                    run.afterBtFirst = -1;
                }
            }
            case "m", "re", "l", "c", "v", "y", "h" -> {
                if (pathStartOp < 0) {
                    pathStartOp = op.index;
                    pathStartToken = op.firstToken;
                }
            }
            default -> { }
        }
    }

    /** The current path was painted by a top-level operator. */
    void pathPainted() {
        if (trace != null) {
            trace.pathPainted();
        }
        paintedPathStart = pathStartOp;
        paintedPathStartToken = pathStartToken;
    }

    /** The current path was painted or discarded at top level. */
    void pathEnded() {
        if (trace != null) {
            trace.pathEnded();
        }
        pathStartOp = -1;
    }

    /** A top-level operator is done; {@code op} says what it painted. */
    void afterOperator(TopOperator op) {
        if (trace != null) {
            trace.after(op);
        }
        String name = op.name;
        if ("BMC".equals(name) || "BDC".equals(name) || "EMC".equals(name)) {
            finish();
            lastBreak = op.index;
        } else if (op.paintsUntagged && !op.paintsCovered) {
            extend(op);
        } else if (op.painted()) {
            // Content that is already tagged or an artifact (say inside a form) is never wrapped.
            finish();
            lastBreak = op.index;
        } else if ("ET".equals(name)) {
            if (run != null && btOp >= run.start && btOp > lastBreak) {
                run.last = op.index;
                run.lastToken = op.token;
            }
            if (run != null && run.beforeBt != null) {
                // The text object closed inside the run: nothing to split.
                run.beforeBt.merge(run.seg);
                run.seg = run.beforeBt;
                run.beforeBt = null;
            }
            btOp = -1;
        }
        paintedPathStart = -1;
    }

    private void extend(TopOperator op) {
        if (run == null) {
            run = new Run();
            int start = op.index;
            int startToken = op.firstToken;
            if (op.kind == PaintKind.TEXT && btOp > lastBreak && btOp >= 0) {
                start = btOp;
                startToken = btToken;
            } else if (op.kind == PaintKind.PATH && paintedPathStart > lastBreak && paintedPathStart >= 0
                    && isPathPaint(op.name)) {
                start = paintedPathStart;
                startToken = paintedPathStartToken;
            }
            run.start = start;
            run.startToken = startToken;
        }
        if (btOp >= 0 && run.afterBtFirst < 0) {
            run.afterBtFirst = op.index;
            run.afterBtFirstToken = op.firstToken;
        }
        run.last = op.index;
        run.lastToken = op.token;
        Segment seg = run.seg;
        seg.box.include(op.box);
        if (op.text.length() > 0) {
            seg.hasText = true;
            ContentPass.appendCapped(seg.text, op.text, ContentPass.MAX_RUN_TEXT);
        } else if (op.kind == PaintKind.TEXT) {
            seg.hasText = true;
        }
        if (op.imageWidth > 0 && !seg.hasImage) {
            seg.imageW = op.imageWidth;
            seg.imageH = op.imageHeight;
        }
        if (op.imageWidth > 0 || op.kind == PaintKind.IMAGE) {
            seg.hasImage = true;
        }
    }

    private static boolean isPathPaint(String name) {
        return switch (name) {
            case "S", "s", "f", "F", "f*", "B", "B*", "b", "b*" -> true;
            default -> false;
        };
    }

    /** Ends the current run, if any. */
    void finish() {
        if (run == null) {
            return;
        }
        Run r = run;
        run = null;
        boolean textObjectOpen = btOp >= 0 && btOp >= r.start;
        if (!textObjectOpen) {
            if (r.beforeBt != null) {
                r.beforeBt.merge(r.seg);
                r.seg = r.beforeBt;
            }
            emit(r.start, r.startToken, r.last, r.lastToken, r.seg);
            return;
        }
        // A text object opened inside the run is still open: the wrapper must not hold its BT
        // without its ET. Emit the part before the BT, and the part inside the text object
        // from its first painting operator on.
        if (r.beforeBt != null && btOp > r.start) {
            emit(r.start, r.startToken, r.beforeBtLast, r.beforeBtLastToken, r.beforeBt);
        }
        if (r.afterBtFirst >= 0) {
            emit(r.afterBtFirst, r.afterBtFirstToken, r.last, r.lastToken, r.seg);
        }
    }

    private void emit(int start, int startToken, int last, int lastToken, Segment seg) {
        PaintKind kind = seg.hasText ? PaintKind.TEXT : seg.hasImage ? PaintKind.IMAGE : PaintKind.PATH;
        runs.add(new UntaggedRun(runs.size() + 1, start, last, startToken, lastToken, kind, seg.box.box(),
                seg.text.toString().strip(), seg.imageW, seg.imageH));
    }

    /** The runs found so far, in content order. */
    List<UntaggedRun> runs() {
        return runs;
    }
}
