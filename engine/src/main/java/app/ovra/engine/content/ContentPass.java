package app.ovra.engine.content;

import java.io.IOException;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.pdmodel.font.PDSimpleFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;
import org.apache.pdfbox.pdmodel.font.encoding.DictionaryEncoding;
import org.apache.pdfbox.pdmodel.font.encoding.Encoding;
import org.apache.pdfbox.pdmodel.font.encoding.GlyphList;

/**
 * The one pass over a page's content shared by analysis, untagged-content wrapping and
 * auto-tagging.
 *
 * <p>{@link #scan(PDPage, int, Listener)} runs PDFBox's content stream engine over the page's
 * content streams (all of them, in order, as {@link ContentTokens#parse} tokenises them) and
 * keeps, besides the graphics state and CTM that PDFBox tracks, the marked-content stack
 * (BMC/BDC/EMC with MCIDs and /Artifact; property lists named from /Properties are resolved).
 * It reports:
 * <ul>
 *   <li>to the optional {@link Listener}, one {@link PaintEvent} per top-level operator that
 *       paints anything (text, image, path, shading, or a form XObject whose inner painting is
 *       attributed to its Do), with its box in default user space, its text and its
 *       marked-content context;</li>
 *   <li>in the returned {@link PageScan}, the {@link UntaggedRun}s of the page with their operator
 *       and token index ranges, per MCID what it painted, and the numbers behind the scanned-page
 *       test and the fonts without Unicode mapping.</li>
 * </ul>
 *
 * <p>"Top level" means the page's own content streams; operators inside form XObjects and Type 3
 * glyph procedures are never counted as operators of the page. Content is tagged when any open
 * marked-content sequence carries an MCID, an artifact when any is /Artifact; everything else
 * painted is untagged. Operator indices count the page's operators from 0; a token index counts
 * every token of {@link ContentTokens#parse} (operands and operators) from 0.
 *
 * <p>Malformed content never makes the pass fail: every problem goes through {@link #recover}, which also counts
 * it for the page. The pass holds the page only while it runs; the {@link PageScan} keeps no PDFBox object.
 *
 * <p>{@link PaintDetector} runs PDFBox's engine and works out what each operator paints; {@link RunTracker}
 * turns that into untagged runs.
 */
public final class ContentPass {
    /** Longest text kept per MCID. */
    public static final int MAX_MCID_TEXT = 200;
    /** Longest text kept per untagged run. */
    public static final int MAX_RUN_TEXT = 200;

    /** Receives the painting operators of a page in content order. */
    @FunctionalInterface
    public interface Listener {
        void onPaint(PaintEvent event);
    }

    /** Kinds of damage the pass recovers from; {@link #recover} says how. */
    public enum Problem {
        /** EMC with no open marked-content sequence. */
        UNBALANCED_EMC,
        /** BMC/BDC without a usable tag or properties. */
        BAD_MARKED_CONTENT_OPERANDS,
        /** An operator whose operands are missing or of the wrong type, or whose resource is missing. */
        BAD_OPERANDS,
        /** Marked-content sequences still open at the end of the page. */
        UNCLOSED_MARKED_CONTENT,
        /** The content could not be parsed to its end. */
        UNREADABLE_CONTENT
    }

    private ContentPass() {}

    /** Runs the pass without a listener. */
    public static PageScan scan(PDPage page, int pageNumber) {
        return scan(page, pageNumber, null);
    }

    /**
     * Runs the pass over one page.
     *
     * @param page the page
     * @param pageNumber its 1-based number (copied into the result)
     * @param listener receives the painting operators; may be null
     * @return the page's summary; never null, never throws for bad content
     */
    public static PageScan scan(PDPage page, int pageNumber, Listener listener) {
        return scan(page, pageNumber, listener, null);
    }

    /**
     * Runs the pass over one page and records its top-level operators in {@code trace} (when not null), so that
     * its untagged runs can be worked out again once marked content has been added ({@link OperatorTrace}).
     */
    public static PageScan scan(PDPage page, int pageNumber, Listener listener, OperatorTrace trace) {
        ContentParses.parsed();
        RunTracker runs = new RunTracker(trace);
        PaintDetector detector = new PaintDetector(page, listener, runs);
        try {
            detector.processPage(page);
        } catch (IOException | RuntimeException e) {
            recover(Problem.UNREADABLE_CONTENT, detector);
        } catch (StackOverflowError e) {
            recover(Problem.UNREADABLE_CONTENT, detector);
        }
        if (!detector.mcStack.isEmpty()) {
            recover(Problem.UNCLOSED_MARKED_CONTENT, detector);
        }
        runs.finish();
        return detector.result(pageNumber);
    }

    /**
     * The recovery policy for malformed content, in one place, and the count of each recovery on the page (for
     * unclosed marked content, the number of sequences closed):
     * <ul>
     *   <li>UNBALANCED_EMC: the EMC is ignored (nothing is popped) but still ends the current run;</li>
     *   <li>BAD_MARKED_CONTENT_OPERANDS: the sequence is opened as untagged, non-artifact marked
     *       content so that its EMC stays balanced;</li>
     *   <li>BAD_OPERANDS: the operator's effect is skipped and the pass goes on;</li>
     *   <li>UNCLOSED_MARKED_CONTENT: the open sequences are closed implicitly at the end;</li>
     *   <li>UNREADABLE_CONTENT: the pass stops, keeps what it found before the damage and marks the
     *       page incomplete.</li>
     * </ul>
     */
    static void recover(Problem problem, PaintDetector detector) {
        int count = problem == Problem.UNCLOSED_MARKED_CONTENT ? detector.mcStack.size() : 1;
        detector.recoveries.merge(problem, count, Integer::sum);
        switch (problem) {
            case UNBALANCED_EMC -> { }
            case BAD_MARKED_CONTENT_OPERANDS ->
                    detector.pushMarked(new PaintDetector.McEntry("", -1, false, detector.formDepth > 0));
            case BAD_OPERANDS -> { }
            case UNCLOSED_MARKED_CONTENT -> detector.clearMarked();
            case UNREADABLE_CONTENT -> detector.complete = false;
        }
    }

    static void appendCapped(StringBuilder to, CharSequence s, int cap) {
        if (to.length() >= cap) {
            return;
        }
        if (to.length() > 0 && s.length() > 0 && !Character.isWhitespace(to.charAt(to.length() - 1))
                && !Character.isWhitespace(s.charAt(0))) {
            to.append(' ');
        }
        int room = cap - to.length();
        to.append(s, 0, Math.min(room, s.length()));
    }

    /**
     * Whether text in this font cannot be mapped to Unicode: no /ToUnicode and no encoding whose
     * glyph names are all standard.
     */
    static boolean lacksUnicode(PDFont font) {
        COSDictionary d = font.getCOSObject();
        if (d.getDictionaryObject(COSName.TO_UNICODE) != null) {
            return false;
        }
        if (font instanceof PDType3Font) {
            return true;
        }
        if (font instanceof PDType0Font) {
            // A predefined CMap, or one of Adobe's character collections, maps to Unicode by name.
            COSBase enc = d.getDictionaryObject(COSName.ENCODING);
            if (enc instanceof COSName n && !n.getName().startsWith("Identity-")) {
                return false;
            }
            if (d.getDictionaryObject(COSName.DESCENDANT_FONTS) instanceof COSArray desc && desc.size() > 0
                    && desc.getObject(0) instanceof COSDictionary cid
                    && cid.getDictionaryObject(COSName.CIDSYSTEMINFO) instanceof COSDictionary info) {
                String registry = info.getString(COSName.REGISTRY);
                String ordering = info.getString(COSName.ORDERING);
                return !("Adobe".equals(registry) && ordering != null
                        && Set.of("Japan1", "GB1", "CNS1", "Korea1").contains(ordering));
            }
            return true;
        }
        if (font instanceof PDSimpleFont simple) {
            if (simple.isStandard14()) {
                return false;
            }
            Encoding enc = simple.getEncoding();
            if (enc == null) {
                return true;
            }
            if (enc instanceof DictionaryEncoding de) {
                GlyphList gl = GlyphList.getAdobeGlyphList();
                for (String name : de.getDifferences().values()) {
                    if (gl.toUnicode(name) == null) {
                        return true;
                    }
                }
                return false;
            }
            COSBase encObj = d.getDictionaryObject(COSName.ENCODING);
            if (encObj == null) {
                // Built-in font encoding: fine only for a non-symbolic font.
                PDFontDescriptor fd = font.getFontDescriptor();
                return fd != null && fd.isSymbolic();
            }
            return false;
        }
        return true;
    }
}
