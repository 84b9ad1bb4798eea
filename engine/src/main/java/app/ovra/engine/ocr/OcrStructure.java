package app.ovra.engine.ocr;

import app.ovra.engine.structure.Pdf2Namespace;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Structure elements for a placed text layer: the lines of a page grouped into paragraphs, each a
 * P element with one Span per line (the Span owns the line's MCID), in the order the lines were
 * placed. The ParentTree is not touched here; rebuild it once all pages are done.
 */
public final class OcrStructure {
    private static final COSName STRUCT_ELEM = COSName.getPDFName("StructElem");

    private OcrStructure() {}

    /**
     * Lines that follow one another closely, with similar height and overlapping horizontally,
     * form one paragraph; anything else starts a new one.
     */
    static List<List<TextLayer.Placed>> paragraphs(List<TextLayer.Placed> placed) {
        List<List<TextLayer.Placed>> out = new ArrayList<>();
        List<TextLayer.Placed> cur = null;
        RecognisedLine prev = null;
        for (TextLayer.Placed p : placed) {
            RecognisedLine l = p.line();
            if (cur == null || !continues(prev, l)) {
                cur = new ArrayList<>();
                out.add(cur);
            }
            cur.add(p);
            prev = l;
        }
        return out;
    }

    static boolean continues(RecognisedLine a, RecognisedLine b) {
        double hi = Math.max(a.height(), b.height());
        double lo = Math.min(a.height(), b.height());
        double gap = b.y() - (a.y() + a.height());
        boolean overlap = b.x() < a.x() + a.width() && a.x() < b.x() + b.width();
        return lo >= 0.6 * hi && gap >= -0.5 * hi && gap <= 0.75 * hi && overlap;
    }

    /**
     * Makes the paragraphs of one page's placed lines and inserts them into {@code parent} (the
     * structure tree root or an element) at {@code index} of its kids (-1: at the end). A line
     * whose script says a CJK language other than {@code documentLanguage} gets its own /Lang.
     * Returns the new P elements.
     */
    public static List<COSDictionary> insertParagraphs(COSDictionary parent, int index, PDPage page,
            List<TextLayer.Placed> placed, String documentLanguage) {
        List<COSDictionary> ps = new ArrayList<>();
        String docPrimary = primary(documentLanguage);
        for (List<TextLayer.Placed> para : paragraphs(placed)) {
            COSDictionary p = element("P", parent, page);
            COSArray kids = new COSArray();
            for (TextLayer.Placed line : para) {
                COSDictionary span = element("Span", p, page);
                span.setItem(COSName.K, COSInteger.get(line.mcid()));
                String lang = scriptLanguage(line.text());
                if (lang != null && !primary(lang).equals(docPrimary)) {
                    span.setItem(COSName.LANG, new COSString(lang));
                }
                kids.add(span);
            }
            p.setItem(COSName.K, kids);
            ps.add(p);
        }
        List<COSBase> all = kids(parent);
        int at = index < 0 || index > all.size() ? all.size() : index;
        all.addAll(at, ps);
        COSArray arr = new COSArray();
        all.forEach(arr::add);
        parent.setItem(COSName.K, arr);
        return ps;
    }

    /** A new element under {@code parent}, in the parent's namespace when it is an element that has one. */
    private static COSDictionary element(String type, COSDictionary parent, PDPage page) {
        COSDictionary e = new COSDictionary();
        e.setItem(COSName.TYPE, STRUCT_ELEM);
        e.setName(COSName.S, type);
        e.setItem(COSName.P, parent);
        e.setItem(COSName.PG, page.getCOSObject());
        if (parent.containsKey(COSName.S) && parent.getDictionaryObject(Pdf2Namespace.NS) instanceof COSDictionary) {
            e.setItem(Pdf2Namespace.NS, parent.getItem(Pdf2Namespace.NS));
        }
        e.setDirect(false);
        return e;
    }

    /** The node's /K as a list (a single kid becomes a one-element list). */
    static List<COSBase> kids(COSDictionary node) {
        COSBase k = node.getItem(COSName.K);
        COSBase r = k instanceof COSObject o ? o.getObject() : k;
        List<COSBase> out = new ArrayList<>();
        if (r instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                out.add(arr.get(i));
            }
        } else if (k != null && !(r instanceof COSNull) && r != null) {
            out.add(k);
        }
        return out;
    }

    /**
     * Where the elements of page {@code pageIndex} (0-based) go among the kids of {@code parent}:
     * before the first kid whose content starts on a later page, else at the end.
     */
    public static int insertionIndex(PDDocument doc, COSDictionary parent, int pageIndex) {
        Map<COSDictionary, Integer> pageIndexes = new IdentityHashMap<>();
        int i = 0;
        for (PDPage p : doc.getPages()) {
            pageIndexes.put(p.getCOSObject(), i++);
        }
        List<COSBase> kids = kids(parent);
        for (int k = 0; k < kids.size(); k++) {
            Integer first = firstPage(kids.get(k), pageIndexes);
            if (first != null && first > pageIndex) {
                return k;
            }
        }
        return -1;
    }

    /** The page of an element's first content (its /Pg, or that of its first descendant with one). */
    private static Integer firstPage(COSBase kid, Map<COSDictionary, Integer> pageIndexes) {
        List<COSBase> queue = new ArrayList<>();
        queue.add(kid);
        for (int n = 0; n < queue.size() && n < 256; n++) {
            COSBase b = queue.get(n) instanceof COSObject o ? o.getObject() : queue.get(n);
            if (!(b instanceof COSDictionary d)) {
                continue;
            }
            if (d.getDictionaryObject(COSName.PG) instanceof COSDictionary pg && pageIndexes.containsKey(pg)) {
                return pageIndexes.get(pg);
            }
            queue.addAll(kids(d));
        }
        return null;
    }

    /** The primary language subtag, lower case ("" for none). */
    static String primary(String tag) {
        if (tag == null) {
            return "";
        }
        int dash = tag.indexOf('-');
        return (dash < 0 ? tag : tag.substring(0, dash)).strip().toLowerCase(Locale.ROOT);
    }

    /**
     * The language a line's script implies when it is mostly CJK: "ja-JP" with kana, "ko-KR" with
     * Hangul, else "zh-CN"; null for other text (its language cannot be told from the script).
     */
    static String scriptLanguage(String text) {
        int total = 0;
        int han = 0;
        int kana = 0;
        int hangul = 0;
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            if (Character.isWhitespace(cp)) {
                continue;
            }
            total++;
            Character.UnicodeScript s = Character.UnicodeScript.of(cp);
            switch (s) {
                case HAN -> han++;
                case HIRAGANA, KATAKANA -> kana++;
                case HANGUL -> hangul++;
                default -> { }
            }
        }
        int cjk = han + kana + hangul;
        if (total == 0 || cjk * 2 < total) {
            return null;
        }
        return kana > 0 ? "ja-JP" : hangul > 0 ? "ko-KR" : "zh-CN";
    }
}
