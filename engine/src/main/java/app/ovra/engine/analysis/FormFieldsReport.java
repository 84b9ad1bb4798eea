package app.ovra.engine.analysis;

import app.ovra.engine.content.Box;
import app.ovra.engine.structure.NodeIds;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDPage;

/** The form fields: one entry per widget annotation, collected page by page. */
final class FormFieldsReport {
    /**
     * One widget and its field.
     *
     * @param fieldGroupKey the same for every widget of one field
     * @param fieldName the field's full name, or null
     * @param tooltip the field's /TU, or null
     * @param isTaggedInForm whether a Form structure element holds the widget
     * @param sharedWidgetCount widgets of this field
     * @param normBox where the widget sits, or null
     */
    record Field(String fieldId, String fieldGroupKey, String fieldName, String fieldType, int page, int annotIndex,
            String tooltip, boolean hasTooltip, boolean isTaggedInForm, int sharedWidgetCount, double[] normBox) {}

    private record Widget(int page, int annotIndex, String fieldId, COSDictionary dict, COSObjectKey key, Box rect) {}

    private final List<Widget> widgets = new ArrayList<>();
    private final Set<String> widgetIds = new HashSet<>();

    /** Collects the widgets of one page. */
    void collect(PDPage page, int n) {
        COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
        if (annots == null) {
            return;
        }
        for (int i = 0; i < annots.size(); i++) {
            if (!(annots.getObject(i) instanceof COSDictionary d) || !NodeIds.isWidget(d)) {
                continue;
            }
            COSBase raw = annots.get(i);
            COSObjectKey key = raw instanceof COSObject o ? o.getKey() : d.getKey();
            String id = NodeIds.widgetId(annots, i, n);
            // A widget listed twice (in one /Annots or on two pages) is one widget; ids resolve
            // to its first listing.
            if (widgetIds.add(id)) {
                widgets.add(new Widget(n, i, id, d, key, ReportValues.box(d.getDictionaryObject(COSName.RECT))));
            }
        }
    }

    /** The fields of the collected widgets; {@code formTagged} holds the widgets a Form element references. */
    List<Field> fields(Set<COSBase> formTagged, PagesReport pages) {
        Map<String, Integer> groupSizes = new HashMap<>();
        List<String> groups = new ArrayList<>();
        for (Widget w : widgets) {
            COSDictionary field = terminalField(w.dict);
            String group = null;
            if (field == w.dict) {
                group = NodeIds.fieldGroupKey(w.key);
            } else {
                COSBase rawParent = w.dict.getItem(COSName.PARENT);
                COSObjectKey pk = rawParent instanceof COSObject o ? o.getKey() : field.getKey();
                group = NodeIds.fieldGroupKey(pk);
            }
            if (group == null) {
                group = w.fieldId;
            }
            groups.add(group);
            groupSizes.merge(group, 1, Integer::sum);
        }
        List<Field> out = new ArrayList<>();
        for (int i = 0; i < widgets.size(); i++) {
            Widget w = widgets.get(i);
            COSDictionary field = terminalField(w.dict);
            String tu = field.getDictionaryObject(COSName.TU) instanceof COSString s ? s.getString() : null;
            out.add(new Field(w.fieldId, groups.get(i), fullName(field), fieldType(field), w.page, w.annotIndex, tu,
                    tu != null && !tu.isBlank(), formTagged.contains(w.dict), groupSizes.get(groups.get(i)),
                    pages.normBox(w.page, w.rect)));
        }
        return out;
    }

    /** The field a widget belongs to: the widget itself when it carries /T, else its /Parent. */
    private static COSDictionary terminalField(COSDictionary widget) {
        if (widget.containsKey(COSName.T)) {
            return widget;
        }
        return widget.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : widget;
    }

    private static String fullName(COSDictionary field) {
        List<String> parts = new ArrayList<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = field;
        while (cur != null && seen.add(cur) && parts.size() < 64) {
            if (cur.getDictionaryObject(COSName.T) instanceof COSString t) {
                parts.add(0, t.getString());
            }
            cur = cur.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : null;
        }
        return parts.isEmpty() ? null : String.join(".", parts);
    }

    private static COSBase inherited(COSDictionary field, COSName key) {
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = field;
        while (cur != null && seen.add(cur) && seen.size() < 64) {
            COSBase v = cur.getDictionaryObject(key);
            if (v != null) {
                return v;
            }
            cur = cur.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : null;
        }
        return null;
    }

    private static String fieldType(COSDictionary field) {
        String ft = inherited(field, COSName.FT) instanceof COSName n ? n.getName() : "";
        int flags = inherited(field, COSName.FF) instanceof COSNumber num ? num.intValue() : 0;
        return switch (ft) {
            case "Tx" -> "Text";
            case "Btn" -> (flags & (1 << 16)) != 0 ? "PushButton" : (flags & (1 << 15)) != 0 ? "RadioButton" : "CheckBox";
            case "Ch" -> (flags & (1 << 17)) != 0 ? "ComboBox" : "ListBox";
            case "Sig" -> "Signature";
            default -> "Unknown";
        };
    }
}
