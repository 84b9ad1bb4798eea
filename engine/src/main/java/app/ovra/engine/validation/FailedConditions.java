package app.ovra.engine.validation;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.BitSet;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.verapdf.as.ASAtom;
import org.verapdf.cos.COSDictionary;
import org.verapdf.cos.COSObject;
import org.verapdf.cos.COSObjType;
import org.verapdf.cos.COSStream;
import org.verapdf.model.coslayer.CosDocument;
import org.verapdf.model.external.TrueTypeFontProgram;
import org.verapdf.model.operator.Glyph;
import org.verapdf.model.pdlayer.PDEncryption;
import org.verapdf.model.pdlayer.PDPage;
import org.verapdf.model.pdlayer.PDTrueTypeFont;
import org.verapdf.model.pdlayer.PDType0Font;
import org.verapdf.pd.font.FontProgram;
import org.verapdf.pd.font.cff.CFFFontProgram;
import org.verapdf.pd.font.cff.CFFType1FontProgram;
import org.verapdf.pd.font.opentype.OpenTypeFontProgram;
import org.verapdf.pd.font.type1.Type1FontProgram;
import org.verapdf.pdfa.validation.profiles.RuleId;

/**
 * The Matterhorn Protocol 1.1 failure conditions that a failed check actually hit, for the PDF/UA-1 rules
 * that test several conditions at once (DisplayDocTitle missing or false, Tabs missing or not S, and so on).
 * Read from the checked object's properties and its context, as veraPDF evaluated them.
 *
 * <p>One instance serves one validation run: the heading rule depends on whether a heading came before.
 */
final class FailedConditions {
    private static final String PDF_UA_1 = "ISO_14289_1";
    private static final Pattern OC_CONFIG = Pattern.compile("/(D|Configs)\\[\\d+\\][^/]*$");

    private boolean headingSeen;

    /**
     * The conditions hit by one check of {@code id}, or an empty list when the rule table's code stands (the rule
     * tests one condition, or the object does not tell). Every check of a rule passes through here, passed or not.
     */
    List<String> of(RuleId id, boolean passed, String context, Object object) {
        if (!PDF_UA_1.equals(id.getSpecification().name())) {
            return List.of();
        }
        if (id.getTestNumber() == 1 && "7.4.2".equals(id.getClause())) {
            // veraPDF compares each numbered heading with the previous one, starting from level 0: the first
            // heading fails only when it is not H1.
            boolean first = !headingSeen;
            headingSeen = true;
            if (!passed) {
                return List.of(first ? "14-002" : "14-003");
            }
            return List.of();
        }
        if (passed) {
            return List.of();
        }
        try {
            return failed(id.getClause() + "-" + id.getTestNumber(), context, object);
        } catch (RuntimeException | LinkageError e) {
            // An object that cannot answer keeps the rule table's code.
            return List.of();
        }
    }

    private static List<String> failed(String rule, String context, Object object) {
        switch (rule) {
            case "7.1-10":
                if (object instanceof CosDocument d) {
                    return List.of(Boolean.FALSE.equals(d.getDisplayDocTitle()) ? "07-002" : "07-001");
                }
                break;
            case "7.10-1":
                if (context != null) {
                    Matcher m = OC_CONFIG.matcher(context);
                    if (m.find()) {
                        return List.of(m.group(1).equals("D") ? "20-002" : "20-001");
                    }
                }
                break;
            case "7.16-1":
                if (object instanceof PDEncryption e) {
                    return List.of(e.getP() == null ? "26-001" : "26-002");
                }
                break;
            case "7.18.3-1":
                if (object instanceof PDPage p) {
                    return List.of(p.getTabs() == null ? "28-008" : "28-009");
                }
                break;
            case "7.21.3.1-1":
                if (object instanceof PDType0Font f) {
                    return cidSystemInfo(f);
                }
                break;
            case "7.21.4.2-1":
                if (parserFont(object) instanceof org.verapdf.pd.font.type1.PDType1Font f) {
                    return charSet(f);
                }
                break;
            case "7.21.4.2-2":
                if (parserFont(object) instanceof org.verapdf.pd.font.PDCIDFont f) {
                    return cidSet(f);
                }
                break;
            case "7.21.6-2":
                if (object instanceof PDTrueTypeFont f) {
                    return nonSymbolicEncoding(f);
                }
                break;
            case "7.21.6-4":
                if (object instanceof TrueTypeFontProgram p && p.getnrCmaps() != null) {
                    return List.of(p.getnrCmaps() == 0 ? "31-025" : "31-026");
                }
                break;
            case "7.21.7-2":
                if (object instanceof Glyph g && g.gettoUnicode() != null) {
                    return toUnicode(g.gettoUnicode());
                }
                break;
            default:
                break;
        }
        return List.of();
    }

    /** 31-001 Registry, 31-002 Ordering, 31-003 Supplement of the CIDFont and CMap character collections. */
    private static List<String> cidSystemInfo(PDType0Font f) {
        List<String> out = new ArrayList<>();
        if (f.getCIDFontRegistry() == null || !Objects.equals(f.getCIDFontRegistry(), f.getCMapRegistry())) {
            out.add("31-001");
        }
        if (f.getCIDFontOrdering() == null || !Objects.equals(f.getCIDFontOrdering(), f.getCMapOrdering())) {
            out.add("31-002");
        }
        Long font = f.getCIDFontSupplement();
        Long cmap = f.getCMapSupplement();
        if (font == null || cmap == null || font > cmap) {
            out.add("31-003");
        }
        return out;
    }

    /**
     * 31-019 no Encoding, 31-020 an Encoding dictionary without BaseEncoding, 31-021 an encoding other than
     * MacRomanEncoding or WinAnsiEncoding, 31-022 Differences with names outside the Adobe Glyph List.
     */
    private static List<String> nonSymbolicEncoding(PDTrueTypeFont f) {
        List<String> out = new ArrayList<>();
        COSDictionary dict = fontDictionary(f);
        if (dict != null) {
            COSObject enc = dict.getKey(ASAtom.ENCODING);
            if (enc == null || enc.empty() || enc.getType() == COSObjType.COS_NULL
                    || enc.getType() == COSObjType.COS_UNDEFINED) {
                out.add("31-019");
            } else if (enc.getType() == COSObjType.COS_DICT && !Boolean.TRUE.equals(enc.knownKey(ASAtom.BASE_ENCODING))) {
                out.add("31-020");
            }
        }
        String name = f.getEncoding();
        if (name != null && !name.equals("MacRomanEncoding") && !name.equals("WinAnsiEncoding")) {
            out.add("31-021");
        }
        if (Boolean.TRUE.equals(f.getcontainsDifferences()) && !Boolean.TRUE.equals(f.getdifferencesAreUnicodeCompliant())) {
            out.add("31-022");
        }
        return out;
    }

    /**
     * 31-012 a glyph of the font program missing from the CharSet, 31-013 a CharSet name the program lacks; the
     * program's glyph names are read as veraPDF reads them for this check.
     */
    private static List<String> charSet(org.verapdf.pd.font.type1.PDType1Font font) {
        Set<String> listed = font.getDescriptorCharSet();
        Set<String> present = programGlyphNames(font.getFontProgram());
        if (listed == null || present == null) {
            return List.of();
        }
        List<String> out = new ArrayList<>();
        if (present.stream().anyMatch(g -> !g.equals(NOTDEF) && !listed.contains(g))) {
            out.add("31-012");
        }
        if (listed.stream().anyMatch(g -> !g.equals(NOTDEF) && !present.contains(g))) {
            out.add("31-013");
        }
        return out;
    }

    private static final String NOTDEF = ".notdef";

    private static Set<String> programGlyphNames(FontProgram program) {
        FontProgram p = program;
        if (p instanceof OpenTypeFontProgram o) {
            p = o.getFont();
        }
        if (p instanceof CFFFontProgram c) {
            p = c.getFont();
        }
        if (p instanceof Type1FontProgram t) {
            return t.getCharSet();
        }
        if (p instanceof CFFType1FontProgram t) {
            return t.getCharSet();
        }
        return null;
    }

    /** 31-014 a CID of the font program missing from the CIDSet, 31-015 a CIDSet entry the program lacks. */
    private static List<String> cidSet(org.verapdf.pd.font.PDCIDFont font) {
        COSStream stream = font.getCIDSet();
        FontProgram program = font.getFontProgram();
        if (stream == null || program == null) {
            return List.of();
        }
        byte[] bytes;
        try (InputStream in = stream.getData(COSStream.FilterFlags.DECODE)) {
            bytes = in.readNBytes(MAX_CID_SET_BYTES);
        } catch (IOException e) {
            return List.of();
        }
        BitSet listed = new BitSet(bytes.length * 8);
        for (int i = 0; i < bytes.length * 8; i++) {
            // Bit 0 of the set is the high-order bit of the first byte.
            listed.set(i, (bytes[i >> 3] & (0x80 >> (i & 7))) != 0);
        }
        List<String> out = new ArrayList<>();
        List<Integer> cids = program.getCIDList();
        if (cids != null && cids.stream().anyMatch(cid -> cid != 0 && !listed.get(cid))) {
            out.add("31-014");
        }
        for (int cid = listed.nextSetBit(1); cid >= 0; cid = listed.nextSetBit(cid + 1)) {
            if (!program.containsCID(cid)) {
                out.add("31-015");
                break;
            }
        }
        return out;
    }

    /** A CIDSet covers at most 65536 CIDs. */
    private static final int MAX_CID_SET_BYTES = 8192;

    /** 31-028 a zero value, 31-029 U+FEFF or U+FFFE. */
    private static List<String> toUnicode(String value) {
        List<String> out = new ArrayList<>();
        if (value.indexOf('\u0000') >= 0) {
            out.add("31-028");
        }
        if (value.indexOf('\uFEFF') >= 0 || value.indexOf('\uFFFE') >= 0) {
            out.add("31-029");
        }
        return out;
    }

    /** The font dictionary behind veraPDF's font object, or null. */
    private static COSDictionary fontDictionary(Object modelFont) {
        return parserFont(modelFont) instanceof org.verapdf.pd.font.PDFont f ? f.getDictionary() : null;
    }

    /**
     * The parser-level font behind veraPDF's font object, or null. The model exposes only what its rules read
     * (the resolved encoding, whether the sets agree), not which way they differ, so this reads the font it
     * wraps.
     */
    private static Object parserFont(Object modelFont) {
        Field field = PD_FONT;
        if (field == null || !(modelFont instanceof org.verapdf.gf.model.impl.pd.GFPDObject)) {
            return null;
        }
        try {
            return field.get(modelFont);
        } catch (IllegalAccessException | IllegalArgumentException e) {
            return null;
        }
    }

    private static final Field PD_FONT = pdFontField();

    private static Field pdFontField() {
        try {
            Field f = org.verapdf.gf.model.impl.pd.GFPDObject.class.getDeclaredField("pdFont");
            f.setAccessible(true);
            return f;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /** The PDF/UA-1 rule on file specifications of embedded files (F and UF). */
    static boolean isEmbeddedFileRule(RuleId id) {
        return PDF_UA_1.equals(id.getSpecification().name()) && id.getClause().equals("7.11") && id.getTestNumber() == 1;
    }
}
